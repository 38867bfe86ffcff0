#pragma once
// Text from outside (X11 properties, process names) made into valid UTF-8, and
// the locale-independent text order used for lists of sources.

#include <string>
#include <string_view>

namespace brimlark::platform {

// Bytes read as UTF-8; each invalid sequence becomes U+FFFD, so the result always encodes as JSON.
std::string validUtf8(std::string_view bytes);

// Bytes read as ISO-8859-1 (the ICCCM's STRING type), as UTF-8.
std::string utf8FromLatin1(std::string_view bytes);

// Canonical composition (NFC) of UTF-8 text. Comparing two composed texts
// byte by byte compares them by Unicode scalar values (UTF-8 keeps that order):
// case-sensitive and independent of any locale ("Zebra" before "apple").
std::string canonicallyComposed(std::string_view utf8);

} // namespace brimlark::platform
