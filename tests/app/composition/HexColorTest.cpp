/*
 * Runs colorFromHex over a table of texts: surrounding white space and one leading "#" are
 * accepted, a fourth pair of digits is the alpha, as 0x44 in "#11223344", and other lengths or
 * characters give no colour.
 */
#include "app/composition/HexColor.h"

#include <gtest/gtest.h>

using namespace brimlark;

TEST(HexColor, ReadsSixOrEightDigitsAndRefusesTheRest) {
    struct Case {
        const char* text;
        std::optional<QColor> expected;
    };
    const Case cases[] = {
        {"#7C5CFF", QColor(0x7C, 0x5C, 0xFF, 255)},
        {"7c5cff", QColor(0x7C, 0x5C, 0xFF, 255)},
        {"  #11223344\n", QColor(0x11, 0x22, 0x33, 0x44)},
        {"\t0B0D12 ", QColor(0x0B, 0x0D, 0x12, 255)},
        {"##112233", std::nullopt},   // only one "#" is dropped
        {"#12345", std::nullopt},
        {"#1234567", std::nullopt},
        {"#GG0000", std::nullopt},
        {"#11 22 33", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto color = colorFromHex(c.text);
        EXPECT_EQ(color.has_value(), c.expected.has_value()) << c.text;
        // Both must hold a value before being read; a mismatch was already reported above.
        if (color && c.expected) {
            EXPECT_EQ(color->rgba(), c.expected->rgba()) << c.text;
        }
    }
}
