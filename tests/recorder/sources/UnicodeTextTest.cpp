// Outside text becomes valid UTF-8 before it reaches a JSON line.
#include "platform/display/UnicodeText.h"

#include <gtest/gtest.h>

using namespace brimlark::platform;

TEST(UnicodeText, InvalidBytesBecomeReplacementCharacters) {
    EXPECT_EQ(validUtf8("caf\xc3\xa9 \xe2\x9c\x93"), "café ✓");
    EXPECT_EQ(validUtf8("a\xff" "b"), "a\xef\xbf\xbd" "b");
    EXPECT_EQ(validUtf8("cut \xe2\x9c"), "cut \xef\xbf\xbd");
    EXPECT_EQ(validUtf8(""), "");
}

TEST(UnicodeText, Latin1BecomesUtf8) {
    EXPECT_EQ(utf8FromLatin1("caf\xe9 \xff"), "café ÿ");
    EXPECT_EQ(utf8FromLatin1("plain"), "plain");
}

TEST(UnicodeText, CanonicalComposition) {
    EXPECT_EQ(canonicallyComposed("Cafe\xcc\x81"), "Caf\xc3\xa9");
    EXPECT_EQ(canonicallyComposed("A\xcc\x8a"), "\xc3\x85");  // A + ring above = Å
    EXPECT_EQ(canonicallyComposed("Zebra"), "Zebra");
}
