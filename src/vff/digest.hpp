#pragma once
// Message digests of member bytes, by the platform's own crypto library
// (OpenSSL's libcrypto, or Windows' BCrypt).

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "vff/options.hpp"

namespace vff {

class Digest {
public:
    explicit Digest(Algorithm algorithm);
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;
    ~Digest();

    void add(std::span<const std::byte> bytes);
    // The digest in lower-case hexadecimal; the digest is done with.
    std::string finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The library refused (it never should): what it said.
struct DigestError {
    std::string message;
};

}  // namespace vff
