/*
 * Turns text of uncertain encoding into valid UTF-8 by way of ICU, and composes it so that equal
 * text compares equal byte for byte.
 */
#include "UnicodeText.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace brimlark::platform {

std::string validUtf8(std::string_view bytes) {
    std::string out;
    // ICU puts U+FFFD in place of ill-formed sequences.
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())))
        .toUTF8String(out);
    return out;
}

std::string utf8FromLatin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            // Latin-1 bytes equal their code points, so two bytes are enough: 0xE9 becomes 0xC3
            // 0xA9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string canonicallyComposed(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance; it must not be deleted.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    if (U_FAILURE(status)) return validUtf8(utf8);
    const icu::UnicodeString composed = nfc->normalize(text, status);
    // When composing fails, the text is still returned as valid UTF-8.
    if (U_FAILURE(status)) return validUtf8(utf8);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

} // namespace brimlark::platform
