#include <openssl/evp.h>

#include "vff/digest.hpp"

namespace vff {
namespace {

const EVP_MD* method(Algorithm algorithm)
{
    switch (algorithm) {
    case Algorithm::md5: return EVP_md5();
    case Algorithm::sha1: return EVP_sha1();
    case Algorithm::sha256: return EVP_sha256();
    }
    return nullptr;
}

}  // namespace

struct Digest::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Digest::Digest(Algorithm algorithm) : state_(std::make_unique<State>())
{
    if (state_->context == nullptr || EVP_DigestInit_ex(state_->context, method(algorithm), nullptr) != 1) {
        throw DigestError{"libcrypto cannot start a " + std::string(algorithm_name(algorithm)) + " digest"};
    }
}

Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;
Digest::~Digest() = default;

void Digest::add(std::span<const std::byte> bytes)
{
    if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1) throw DigestError{"libcrypto refused a digest's bytes"};
}

std::string Digest::finish()
{
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(state_->context, value, &size) != 1) throw DigestError{"libcrypto cannot finish a digest"};
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        text += hex[value[i] >> 4];
        text += hex[value[i] & 15];
    }
    return text;
}

}  // namespace vff
