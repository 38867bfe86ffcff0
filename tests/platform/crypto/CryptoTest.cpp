/*
 * Checks hashing, authenticated encryption, random bytes and Base64 against known answers, then
 * against input that must be refused. Decoding and opening report a refusal as an empty optional,
 * which keeps it apart from a valid empty result.
 */
#include "platform/crypto/Crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace brimlark::platform;

namespace {

// Turns each pair of digits into one byte, so "fbff" gives the two bytes 0xFB 0xFF. An odd last
// digit is dropped, and stoi throws on a pair that does not start with a hex digit.
std::string fromHex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

AesKey keyOf(std::uint8_t fill) {
    AesKey key;
    key.fill(fill);
    return key;
}

} // namespace

// Fed in pieces of every size, the hash is the one of the whole; known vectors anchor it.
TEST(Crypto, Sha256StreamsToTheKnownDigests) {
    EXPECT_EQ(hexString(Sha256::digest("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hexString(Sha256::digest("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    std::string text;
    // The bytes repeat every 251 places, which does not line up with SHA-256's 64-byte blocks, so
    // a swapped or repeated block changes the hash. The largest product, about 792 million, still
    // fits an int.
    for (int i = 0; i < 100'000; ++i) text += static_cast<char>(i * 7919 % 251);
    const Sha256Digest whole = Sha256::digest(text);
    // 63, 64 and 65 fall just below, on and above the block size; 99,999 leaves a single byte for
    // the second update.
    for (std::size_t piece : {1u, 63u, 64u, 65u, 4096u, 99'999u}) {
        Sha256 hasher;
        for (std::size_t at = 0; at < text.size(); at += piece) hasher.update(std::string_view(text).substr(at, piece));
        EXPECT_EQ(hasher.finish(), whole) << piece;
    }
}

// The published AES-256-GCM test vectors with a zero key and nonce, then what must not open.
TEST(Crypto, AesGcmSealsKnownVectorsAndRefusesWhatDoesNotAuthenticate) {
    // The length is given because a plain "\0" literal would make an empty string.
    const std::string nonce(12, '\0');
    const GcmSealed empty = aesGcmSeal(keyOf(0), nonce, "");
    EXPECT_EQ(empty.ciphertext, "");
    EXPECT_EQ(hexString(empty.tag), "530f8afbc74536b9a963b4f1c4cb738b");
    const GcmSealed block = aesGcmSeal(keyOf(0), nonce, std::string(16, '\0'));
    EXPECT_EQ(hexString(block.ciphertext), "cea7403d4d606b6e074ec5d3baf39d18");
    EXPECT_EQ(hexString(block.tag), "d0d1c8a799996bf0265b98b5d48ab919");

    const std::string message = "the library, newest first";
    // A GCM nonce must not be used twice with the same key, so this one is drawn fresh.
    const std::string nonce2 = randomBytes(kGcmNonceLength);
    const GcmSealed sealed = aesGcmSeal(keyOf(7), nonce2, message);
    EXPECT_EQ(aesGcmOpen(keyOf(7), nonce2, sealed.ciphertext, sealed.tag), message);

    std::string flipped = sealed.ciphertext;
    // A single changed bit must be enough to refuse the whole message.
    flipped[3] ^= 1;
    std::string badTag = sealed.tag;
    badTag[15] ^= 0x80;
    EXPECT_EQ(aesGcmOpen(keyOf(8), nonce2, sealed.ciphertext, sealed.tag), std::nullopt) << "another key";
    EXPECT_EQ(aesGcmOpen(keyOf(7), nonce2, flipped, sealed.tag), std::nullopt) << "changed ciphertext";
    EXPECT_EQ(aesGcmOpen(keyOf(7), nonce2, sealed.ciphertext, badTag), std::nullopt) << "changed tag";
    EXPECT_EQ(aesGcmOpen(keyOf(7), nonce, sealed.ciphertext, sealed.tag), std::nullopt) << "another nonce";
    EXPECT_EQ(aesGcmOpen(keyOf(7), "", sealed.ciphertext, sealed.tag), std::nullopt) << "no nonce";
    // The twelve bytes left are correct, but a shortened tag is still refused.
    EXPECT_EQ(aesGcmOpen(keyOf(7), nonce2, sealed.ciphertext, sealed.tag.substr(0, 12)), std::nullopt) << "short tag";
}

TEST(Crypto, RandomBytesHaveTheLengthAskedAndDiffer) {
    EXPECT_EQ(randomBytes(0), "");
    const std::string a = randomBytes(32), b = randomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    // Two equal draws of 32 random bytes are too unlikely to make this fail by chance.
    EXPECT_NE(a, b);
}

TEST(Crypto, Base64InBothAlphabets) {
    struct Case {
        std::string bytes, standard, url;
    };
    // The RFC's vectors, and bytes that use the two letters the alphabets disagree on.
    const std::vector<Case> cases = {{"", "", ""},
                                     {"f", "Zg==", "Zg"},
                                     {"fo", "Zm8=", "Zm8"},
                                     {"foo", "Zm9v", "Zm9v"},
                                     {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
                                     {fromHex("fbff"), "+/8=", "-_8"},
                                     {fromHex("fbeffe"), "++/+", "--_-"}};
    // Each row is checked both ways. The bits of fbff split into 62, 63 and 60, giving + / 8 in
    // the standard alphabet and - _ 8 in the URL one.
    for (const Case& c : cases) {
        EXPECT_EQ(base64Encode(c.bytes), c.standard);
        EXPECT_EQ(base64urlEncode(c.bytes), c.url);
        EXPECT_EQ(base64Decode(c.standard), c.bytes) << c.standard;
        EXPECT_EQ(base64urlDecode(c.url), c.bytes) << c.url;
    }
    EXPECT_EQ(base64urlDecode("Zm8="), "fo");  // padding is allowed, not needed
    // The standard decoder insists on full padding and its own alphabet, and skips no spaces or
    // newlines.
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zm 9v", "Zm9v\n", "Zm=v", "-_8=", "Zm9v====", "*m9v"})
        EXPECT_EQ(base64Decode(bad), std::nullopt) << bad;
    // A lone Z holds only 6 bits, less than a byte. Padding may be left out but not half given:
    // Zg= is refused.
    for (const char* bad : {"+/8", "Z", "Zm8=x", "Zg=", "Zm9 v"}) EXPECT_EQ(base64urlDecode(bad), std::nullopt) << bad;
}
