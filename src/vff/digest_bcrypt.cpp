/*
 * Computes MD5, SHA-1 or SHA-256 piece by piece through Windows' BCrypt. The constructor opens a
 * provider and starts a hash on it, add feeds that hash, and finish takes the value out as hex,
 * after which nothing more may be added. The status of each of these calls goes through check,
 * which throws DigestError on failure.
 */
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <vector>

#include "vff/digest.hpp"

namespace vff {
namespace {

const wchar_t* algorithm_id(Algorithm algorithm)
{
    switch (algorithm) {
    case Algorithm::md5: return BCRYPT_MD5_ALGORITHM;
    case Algorithm::sha1: return BCRYPT_SHA1_ALGORITHM;
    case Algorithm::sha256: return BCRYPT_SHA256_ALGORITHM;
    }
    return nullptr;
}

void check(NTSTATUS status, const char* what)
{
    if (!BCRYPT_SUCCESS(status)) throw DigestError{std::string("BCrypt cannot ") + what};
}

}  // namespace

struct Digest::State {
    BCRYPT_ALG_HANDLE provider = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // Runs too when the constructor throws part way, as state_ is complete by then; a handle still
    // null was not opened. The hash goes before the provider it was made from.
    ~State()
    {
        if (hash != nullptr) BCryptDestroyHash(hash);
        if (provider != nullptr) BCryptCloseAlgorithmProvider(provider, 0);
    }
};

Digest::Digest(Algorithm algorithm) : state_(std::make_unique<State>())
{
    check(BCryptOpenAlgorithmProvider(&state_->provider, algorithm_id(algorithm), nullptr, 0), "open the algorithm");
    check(BCryptCreateHash(state_->provider, &state_->hash, nullptr, 0, nullptr, 0, 0), "start a digest");
}

Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;
Digest::~Digest() = default;

void Digest::add(std::span<const std::byte> bytes)
{
    // BCrypt takes at most 4 GiB - 1 at a time.
    while (!bytes.empty()) {
        // Pieces of 1 GiB keep the cast to ULONG exact: 2.5 GiB goes in as 1, 1 and 0.5.
        const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
        check(BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<std::byte*>(bytes.data())),
                             static_cast<ULONG>(n), 0),
              "add a digest's bytes");
        bytes = bytes.subspan(n);
    }
}

std::string Digest::finish()
{
    DWORD size = 0;
    ULONG got = 0;
    // Asked of the hash itself, so no table of lengths is kept: MD5 tells 16 bytes, which become
    // 32 digits.
    check(BCryptGetProperty(state_->hash, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&size), sizeof size, &got, 0),
          "tell a digest's length");
    std::vector<unsigned char> value(size);
    check(BCryptFinishHash(state_->hash, value.data(), size, 0), "finish a digest");
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : value) {
        text += hex[byte >> 4];
        text += hex[byte & 15];
    }
    return text;
}

}  // namespace vff
