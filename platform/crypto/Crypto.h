#pragma once
// The few cryptographic jobs the application has, in plain C++ types over
// OpenSSL 3 (EVP): a streaming SHA-256, AES-256-GCM seal and open, bytes from
// the system's secure random source, and Base64 in its two alphabets.
//
// Bytes travel as std::string (as HTTP bodies do). Failures of the library
// itself throw brimlark::Error in the domain kCryptoErrorDomain; a message that
// does not authenticate is an answer (none), not an exception.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brimlark::platform {

inline constexpr const char* kCryptoErrorDomain = "Brimlark.Crypto";

// ---- SHA-256

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(std::string_view bytes);
    void update(const void* data, std::size_t length);
    // The digest of everything fed so far; the hasher is spent afterwards.
    Sha256Digest finish();

    static Sha256Digest digest(std::string_view bytes);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// Two lower-case hexadecimal digits per byte.
std::string hexString(std::string_view bytes);
std::string hexString(const Sha256Digest& digest);

// ---- random

// `count` bytes from the system's cryptographically secure source.
std::string randomBytes(std::size_t count);

// ---- AES-256-GCM (no additional authenticated data)

using AesKey = std::array<std::uint8_t, 32>;
inline constexpr std::size_t kGcmTagLength = 16;
inline constexpr std::size_t kGcmNonceLength = 12;

struct GcmSealed {
    std::string ciphertext;  // as long as the plaintext
    std::string tag;         // kGcmTagLength bytes
};

// Throws for a nonce of no bytes (GCM takes any other length).
GcmSealed aesGcmSeal(const AesKey& key, std::string_view nonce, std::string_view plaintext);
// The plaintext; none when the tag does not authenticate the ciphertext under
// this key and nonce, or the nonce or tag cannot be used.
std::optional<std::string> aesGcmOpen(const AesKey& key, std::string_view nonce, std::string_view ciphertext,
                                      std::string_view tag);

// ---- Base64

// Standard alphabet with "=" padding, no line breaks.
std::string base64Encode(std::string_view bytes);
// Standard alphabet, padded to a multiple of four; none for any other text
// (white space, a stray "=", a length that is not a multiple of four).
std::optional<std::string> base64Decode(std::string_view text);
// The URL alphabet ("-" and "_"), no padding.
std::string base64urlEncode(std::string_view bytes);
// The URL alphabet, with or without padding; none for anything else.
std::optional<std::string> base64urlDecode(std::string_view text);

} // namespace brimlark::platform
