/*
 * Wraps OpenSSL's digest, cipher and random calls, and does hexadecimal and Base64 by hand.
 * Sealing and opening share one path: gcmContext sets up the calling thread's context,
 * cipherUpdate runs the data through it, and the final call makes or checks the tag. The fetched
 * algorithms are shared by the whole process, while the cipher context and the key it was last
 * prepared with belong to each thread. Library failures end in fail(), which turns OpenSSL's error
 * queue into an exception; undecodable text and messages that do not open come back as none.
 */
#include "Crypto.h"

#include "platform/foundation/Error.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

namespace brimlark::platform {
namespace {

[[noreturn]] void fail(const std::string& what) {
    // Takes the oldest queued error and drops the rest, so that a later failure on this thread
    // does not report them. The code is 0 when OpenSSL queued nothing, as for a refused nonce. The
    // mask keeps it from turning negative as a long.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    throw Error(kCryptoErrorDomain, static_cast<long>(code & LONG_MAX), what);
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Fetched once: looking the implementation up by name costs more than sealing a small block.
const EVP_CIPHER* aes256gcm() {
    // Initialised once, even with several threads arriving together, and kept for the life of the
    // process. A failed fetch is kept too, so every later call throws as well.
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    if (!cipher) fail("AES-256-GCM is not available.");
    return cipher;
}

const EVP_MD* sha256() {
    static EVP_MD* const digest = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!digest) fail("SHA-256 is not available.");
    return digest;
}

const unsigned char* bytesOf(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// The EVP calls take int lengths; larger inputs go in slices.
constexpr std::size_t kLargestSlice = std::size_t{1} << 30;

// One context per thread, set up afresh for each message: making and freeing a
// context costs as much as sealing a few kilobytes.
EVP_CIPHER_CTX* gcmContext(const AesKey& key, std::string_view nonce, bool encrypt) {
    // The thread keeps ownership, so callers must not free the pointer they get. The next call on
    // the same thread sets the same context up again: finish one message before starting another.
    thread_local const CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) fail("The cipher could not be prepared.");
    const int direction = encrypt ? 1 : 0;
    // A nonce that is not 12 bytes long needs its length set before the nonce itself is given, and
    // the length can be set only once the cipher is chosen. Hence two initialisations: this one
    // without key and nonce, the one below with them.
    if (nonce.size() != kGcmNonceLength &&
        (EVP_CipherInit_ex2(context.get(), aes256gcm(), nullptr, nullptr, direction, nullptr) != 1 ||
         EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1))
        return nullptr;
    // The key's schedule is kept while the same key seals (or opens) one message after another.
    thread_local std::optional<std::pair<AesKey, int>> prepared;
    // The direction counts as well as the key: a context prepared for sealing is not reused for
    // opening.
    const bool samePreparation = nonce.size() == kGcmNonceLength && prepared && prepared->first == key &&
                                 prepared->second == direction;
    // Forgotten until the initialisation below succeeds, so a failure there cannot leave a
    // half-prepared context marked as ready.
    prepared.reset();
    // A null cipher or key tells OpenSSL to keep the one it has. With the same key only the nonce
    // is renewed. For an unusual nonce length the cipher is not named again, because that would
    // start the context over and lose the length just set.
    const EVP_CIPHER* cipher = nonce.size() == kGcmNonceLength && !samePreparation ? aes256gcm() : nullptr;
    if (EVP_CipherInit_ex2(context.get(), cipher, samePreparation ? nullptr : key.data(), bytesOf(nonce), direction,
                           nullptr) != 1)
        return nullptr;
    if (nonce.size() == kGcmNonceLength) prepared.emplace(key, direction);
    return context.get();
}

// Runs `input` through the cipher into `output` (same length).
bool cipherUpdate(EVP_CIPHER_CTX* context, std::string_view input, std::string& output) {
    output.resize(input.size());
    std::size_t done = 0;
    while (done < input.size()) {
        // The largest slice, 2^30 bytes, fits an int: 2.5 GiB goes through as slices of 1, 1 and
        // 0.5 GiB.
        const int slice = static_cast<int>(std::min(input.size() - done, kLargestSlice));
        int written = 0;
        // GCM gives out as many bytes as it takes in, so any other count is treated as a failure.
        if (EVP_CipherUpdate(context, reinterpret_cast<unsigned char*>(output.data() + done), &written,
                             bytesOf(input) + done, slice) != 1 || written != slice)
            return false;
        done += static_cast<std::size_t>(slice);
    }
    return true;
}

constexpr char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kURLAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encodeWith(std::string_view bytes, const char* alphabet, bool pad) {
    std::string out;
    // Four characters for every three bytes begun: 4 bytes reserve 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) |
                                (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) | std::uint8_t(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0}) out += alphabet[(n >> shift) & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One or two bytes are left. They fill the top of the 24 bits, and the missing ones count
        // as zero. The single byte 0x4D gives digits 19 and 16, "TQ", and with padding "TQ==".
        std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (rest == 2) n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        if (rest == 2) out += alphabet[(n >> 6) & 63];
        if (pad) out.append(3 - rest, '=');
    }
    return out;
}

// `text` holds only alphabet digits and, when `padded`, is padded to a multiple of four.
std::optional<std::string> decodeWith(std::string_view text, const char* alphabet, bool padded) {
    if (padded) {
        if (text.size() % 4 != 0) return std::nullopt;
        // At most two "=" are taken off. A further one stays in the text and is refused below, as
        // it is no digit of the alphabet.
        std::size_t padding = 0;
        while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
        text.remove_suffix(padding);
    }
    if (text.size() % 4 == 1) return std::nullopt;  // six bits cannot make a byte
    int value[256];
    std::fill(std::begin(value), std::end(value), -1);
    // Inverts the alphabet; characters outside it keep -1. The unsigned index matters here and in
    // the loop, since a char above 127 may be negative.
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(alphabet[i])] = i;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const int v = value[static_cast<unsigned char>(c)];
        if (v < 0) return std::nullopt;
        // Older bits may run off the top, as only the lowest `count` are still owed. "TQ" gives
        // 19, then 19 * 64 + 16 = 1232 with 12 bits; shifting out 4 leaves 77, the byte 0x4D.
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

} // namespace

struct Sha256::Context {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    if (!context_->context || EVP_DigestInit_ex2(context_->context, sha256(), nullptr) != 1)
        fail("SHA-256 could not be started.");
}
// Defined here, where Context is complete, because the unique_ptr must be able to delete it. A
// moved-from hasher has no context left and can only be destroyed or assigned to.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* data, std::size_t length) {
    // An empty input is skipped, so its pointer may be null.
    if (length > 0 && EVP_DigestUpdate(context_->context, data, length) != 1) fail("SHA-256 failed.");
}

void Sha256::update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->context, digest.data(), &length) != 1 || length != digest.size())
        fail("SHA-256 failed.");
    return digest;
}

Sha256Digest Sha256::digest(std::string_view bytes) {
    Sha256 hasher;
    hasher.update(bytes);
    return hasher.finish();
}

std::string hexString(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Unsigned, so that the shift gives an index from 0 to 15: 0xAF becomes "af".
    for (const unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
    }
    return out;
}

std::string hexString(const Sha256Digest& digest) {
    return hexString(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string randomBytes(std::size_t count) {
    std::string out(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        const int slice = static_cast<int>(std::min(count - done, kLargestSlice));
        if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data() + done), slice) != 1)
            fail("The system's random source did not answer.");
        done += static_cast<std::size_t>(slice);
    }
    return out;
}

GcmSealed aesGcmSeal(const AesKey& key, std::string_view nonce, std::string_view plaintext) {
    // The length is passed on as an int, hence the upper limit.
    if (nonce.empty() || nonce.size() > INT_MAX) fail("The nonce cannot be used.");
    EVP_CIPHER_CTX* context = gcmContext(key, nonce, true);
    GcmSealed sealed;
    int finalLength = 0;
    unsigned char ignored[16];
    sealed.tag.resize(kGcmTagLength);
    // The order matters: the tag covers the whole ciphertext and can be read only after the final
    // call. That call adds no bytes in GCM, so its output is ignored.
    if (!context || !cipherUpdate(context, plaintext, sealed.ciphertext) ||
        EVP_EncryptFinal_ex(context, ignored, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagLength), sealed.tag.data()) != 1)
        fail("AES-256-GCM sealing failed.");
    return sealed;
}

std::optional<std::string> aesGcmOpen(const AesKey& key, std::string_view nonce, std::string_view ciphertext,
                                      std::string_view tag) {
    if (nonce.empty() || nonce.size() > INT_MAX || tag.size() != kGcmTagLength) return std::nullopt;
    EVP_CIPHER_CTX* context = gcmContext(key, nonce, false);
    std::string plaintext;
    int finalLength = 0;
    unsigned char ignored[16];
    std::string tagCopy(tag);
    // The expected tag must be in place before the final call, which does the comparison. Until
    // that succeeds the plaintext is unverified, so it is not handed out on failure.
    const bool opened = context && cipherUpdate(context, ciphertext, plaintext) &&
                        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagCopy.size()),
                                            tagCopy.data()) == 1 &&
                        EVP_DecryptFinal_ex(context, ignored, &finalLength) == 1;
    // A refused message may leave errors queued, which a later fail() on this thread would
    // otherwise report as its own.
    ERR_clear_error();
    if (!opened) return std::nullopt;
    return plaintext;
}

std::string base64Encode(std::string_view bytes) { return encodeWith(bytes, kStandardAlphabet, true); }
std::optional<std::string> base64Decode(std::string_view text) { return decodeWith(text, kStandardAlphabet, true); }
std::string base64urlEncode(std::string_view bytes) { return encodeWith(bytes, kURLAlphabet, false); }

std::optional<std::string> base64urlDecode(std::string_view text) {
    // A final "=" calls for full padding: "TQ" and "TQ==" both decode, "TQ=" does not.
    const bool padded = !text.empty() && text.back() == '=';
    return decodeWith(text, kURLAlphabet, padded);
}

} // namespace brimlark::platform
