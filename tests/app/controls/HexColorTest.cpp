/*
 * Fixes which strings read as a colour: outer whitespace is trimmed, one "#" is dropped, and six
 * or eight characters must remain, with alpha as the last pair and 255 when it is absent.
 */
#include "app/controls/HexColor.h"

#include <gtest/gtest.h>

using brimlark::colorFromHex;

TEST(HexColor, ReadsSixOrEightDigitsAndRefusesTheRest) {
    struct Case {
        const char16_t* text;
        std::optional<std::array<int, 4>> rgba;
    };
    const Case cases[] = {
        {u"#FF8000", {{255, 128, 0, 255}}},
        {u"  ff800080\n", {{255, 128, 0, 128}}},
        {u"+f8000", {{0x0f, 0x80, 0x00, 255}}},  // an unsigned reading admits one plus sign
        {u"-00000", {{0, 0, 0, 255}}},           // and a minus before zeros only
        {u"-00001", std::nullopt},
        {u"##ff8000", std::nullopt},  // one "#" is dropped; seven characters remain
        {u"ff80", std::nullopt},
        {u"#fff", std::nullopt},
        {u"ff80zz", std::nullopt},
        {u"+-0000", std::nullopt},
        {u"#11 22 33", std::nullopt},
        {u"\t0B0D12 ", {{0x0b, 0x0d, 0x12, 255}}},
        {u"#", std::nullopt},
        {u"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto color = colorFromHex(QStringView(c.text));
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        // Presence is compared first, so the dereference of c.rgba below is reached only when both
        // sides hold a value.
        ASSERT_EQ(color.has_value(), c.rgba.has_value());
        if (!color) continue;
        EXPECT_EQ((std::array<int, 4>{color->red(), color->green(), color->blue(), color->alpha()}), *c.rgba);
    }
}

TEST(HexColor, StyleTextIsReadAsUtf8) {
    EXPECT_EQ(colorFromHex(std::string_view("#7C5CFF"))->rgba(), QColor(0x7c, 0x5c, 0xff).rgba());
    // The two bytes form one character, so six characters follow the "#" and the length fits; the
    // text is refused because that character is not a hex digit.
    EXPECT_FALSE(colorFromHex(std::string_view("#7C5CF\xc3\xa9")).has_value());
}
