// Digests by OpenSSL's libcrypto, loaded on the first digest: only --hash
// needs it, and loading it is most of what a plain run takes to start.

#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include "vff/digest.hpp"

namespace vff {
namespace {

#define VFF_TEXT(x) #x
// The extra macro level lets the argument expand before # quotes it: an OPENSSL_SHLIB_VERSION of 3
// gives libcrypto.so.3, where VFF_TEXT alone would give the macro's name.
#define VFF_SHARED_NAME(version) "libcrypto.so." VFF_TEXT(version)

// The library's calls that a digest makes, found once for every thread.
struct Crypto {
    // decltype takes each type from OpenSSL's header without using the function, so these fields
    // need no linking to libcrypto.
    decltype(&EVP_MD_CTX_new) context_new;
    decltype(&EVP_MD_CTX_free) context_free;
    decltype(&EVP_DigestInit_ex) init;
    decltype(&EVP_DigestUpdate) update;
    decltype(&EVP_DigestFinal_ex) final;
    decltype(&EVP_md5) md5;
    decltype(&EVP_sha1) sha1;
    decltype(&EVP_sha256) sha256;
};

template <class Function>
void find(void* library, const char* name, Function& function)
{
    // Function is deduced from the field passed in, so dlsym's untyped address gets that field's
    // own type.
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (function == nullptr) throw DigestError{std::string("libcrypto lacks ") + name};
}

Crypto load_crypto()
{
    // RTLD_NOW resolves the library's own symbols here, so a missing one fails the load instead of
    // a later call. The handle is not closed, since the addresses kept in Crypto must stay valid.
    void* const library = dlopen(VFF_SHARED_NAME(OPENSSL_SHLIB_VERSION), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) throw DigestError{std::string("libcrypto cannot be loaded: ") + dlerror()};
    Crypto crypto{};
    find(library, "EVP_MD_CTX_new", crypto.context_new);
    find(library, "EVP_MD_CTX_free", crypto.context_free);
    find(library, "EVP_DigestInit_ex", crypto.init);
    find(library, "EVP_DigestUpdate", crypto.update);
    find(library, "EVP_DigestFinal_ex", crypto.final);
    find(library, "EVP_md5", crypto.md5);
    find(library, "EVP_sha1", crypto.sha1);
    find(library, "EVP_sha256", crypto.sha256);
    return crypto;
}

const Crypto& crypto()
{
    // A static local is initialised once even when several threads arrive together; if load_crypto
    // throws, the next call tries again.
    static const Crypto loaded = load_crypto();
    return loaded;
}

const EVP_MD* method(Algorithm algorithm)
{
    switch (algorithm) {
    case Algorithm::md5: return crypto().md5();
    case Algorithm::sha1: return crypto().sha1();
    case Algorithm::sha256: return crypto().sha256();
    }
    return nullptr;
}

}  // namespace

struct Digest::State {
    EVP_MD_CTX* context = crypto().context_new();
    // Never the first use of crypto(): a State exists only after context_new was called through
    // it. Freeing a null context does nothing.
    ~State() { crypto().context_free(context); }
};

Digest::Digest(Algorithm algorithm) : state_(std::make_unique<State>())
{
    if (state_->context == nullptr || crypto().init(state_->context, method(algorithm), nullptr) != 1) {
        throw DigestError{"libcrypto cannot start a " + std::string(algorithm_name(algorithm)) + " digest"};
    }
}

Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;
Digest::~Digest() = default;

void Digest::add(std::span<const std::byte> bytes)
{
    if (crypto().update(state_->context, bytes.data(), bytes.size()) != 1) throw DigestError{"libcrypto refused a digest's bytes"};
}

std::string Digest::finish()
{
    // Room for libcrypto's longest digest; final sets size to the bytes used, 20 for SHA-1, and
    // only those become digits.
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (crypto().final(state_->context, value, &size) != 1) throw DigestError{"libcrypto cannot finish a digest"};
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        text += hex[value[i] >> 4];
        text += hex[value[i] & 15];
    }
    return text;
}

}  // namespace vff
