/*
 * Fixes how a frame style and its background are stored as JSON, and what the lookups built on
 * them return. Most checks start from one minimal valid document, decode it, and then encode or
 * alter it. Decoding is strict about the type and the known names of values, but it leaves numbers
 * out of range as they are. Equality compares exactly, which is what the round-trip checks rely
 * on.
 */
#include "app/core/FrameStyle.h"

#include <gtest/gtest.h>

using namespace brimlark;
using json::Json;

namespace {
FrameStyle decodeStyle(const std::string& text) { return json::parse<FrameStyle>(text); }
// Holds the required keys and nothing else, so backgroundBlur, backgroundDim, layout and scale
// have to come from their defaults.
constexpr const char* kRequiredOnly =
    R"({"enabled":true,"background":{"kind":"solid","value":"#112233"},"padding":0.1,"cornerRadius":0.02,"shadow":false})";
} // namespace

TEST(FrameStyle, OptionalKeysTakeTheirDefaultsAndAreAllWrittenBack) {
    const FrameStyle style = decodeStyle(kRequiredOnly);
    EXPECT_EQ(style.backgroundBlur, 0);
    EXPECT_EQ(style.backgroundDim, 0);
    EXPECT_EQ(style.layout, FrameLayout::centered);
    EXPECT_EQ(style.scale, 1.0);
    EXPECT_EQ(style.background, FrameBackground::solid("#112233"));

    const Json written = json::encodeValue(style);
    // Keys are written even when they hold the default, so a stored style does not change its look
    // if a default changes later.
    for (const char* key : {"enabled", "background", "padding", "cornerRadius", "shadow", "backgroundBlur",
                            "backgroundDim", "layout", "scale"})
        EXPECT_TRUE(written.contains(key)) << key;
    EXPECT_EQ(written["layout"], "centered");
    EXPECT_EQ(json::decode<FrameStyle>(written), style);
}

TEST(FrameStyle, DecodeFailures) {
    const Json base = json::parseDocument(kRequiredOnly);
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
    };
    // Optional does not mean lenient: layout and scale may be absent, but a present value of the
    // wrong type or an unknown name is refused. A gradient needs its value, whereas "none" does
    // without one.
    const Case cases[] = {
        {"unknown layout", [](Json& j) { j["layout"] = "diagonal"; }},
        {"unknown background kind", [](Json& j) { j["background"] = {{"kind", "video"}}; }},
        {"gradient without value", [](Json& j) { j["background"] = {{"kind", "gradient"}}; }},
        {"background without kind", [](Json& j) { j["background"] = {{"value", "aurora"}}; }},
        {"missing padding", [](Json& j) { j.erase("padding"); }},
        {"null shadow", [](Json& j) { j["shadow"] = nullptr; }},
        {"padding as text", [](Json& j) { j["padding"] = "0.1"; }},
        {"scale as text", [](Json& j) { j["scale"] = "1"; }},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps the faults apart. Without it, the erased padding would
        // make the later cases throw for the wrong reason.
        Json j = base;
        c.change(j);
        EXPECT_THROW(json::decode<FrameStyle>(j), json::DecodeError) << c.name;
    }
}

TEST(FrameStyle, OutOfRangeNumbersAndUnknownKeysAreCarriedNotClamped) {
    // Code that uses these numbers has to cope with a negative radius or a scale of 3, as decoding
    // does not correct them. The unknown key "future" does not make decoding fail.
    FrameStyle style = decodeStyle(
        R"({"enabled":false,"background":{"kind":"none"},"padding":0.5,"cornerRadius":-1,"shadow":true,"scale":3,"future":1})");
    EXPECT_EQ(style.padding, 0.5);
    EXPECT_EQ(style.cornerRadius, -1);
    EXPECT_EQ(style.scale, 3);
    EXPECT_EQ(json::decode<FrameStyle>(json::encodeValue(style)), style);
}

TEST(FrameStyle, BackgroundKindsRoundTripAndDesktopDropsAStrayValue) {
    // A value means nothing for the desktop kind, so it is dropped on reading and does not return
    // on writing.
    const FrameBackground desktop = json::parse<FrameBackground>(R"({"kind":"desktop","value":"/tmp/x.png"})");
    EXPECT_EQ(desktop, FrameBackground::desktop());
    EXPECT_EQ(json::encodeValue(desktop), Json::parse(R"({"kind":"desktop"})"));

    // Values are kept as plain text: an unknown gradient id, a colour that is not hex and a
    // missing image all survive the round trip.
    for (const auto& background : {FrameBackground::gradient("unknown-id"), FrameBackground::solid("not hex"),
                                   FrameBackground::image("/missing.png"), FrameBackground::none()})
        EXPECT_EQ(json::decode<FrameBackground>(json::encodeValue(background)), background);
    EXPECT_EQ(json::encodeValue(FrameBackground::image("/a b.png")), Json::parse(R"({"kind":"image","value":"/a b.png"})"));
}

TEST(FrameStyle, GradientPresetLookup) {
    EXPECT_EQ(FrameStyle::gradientPresets.size(), 8u);
    // Ties the id to its place: "midnight" is the last of the eight presets.
    EXPECT_EQ(FrameStyle::gradientPreset("midnight"), FrameStyle::gradientPresets[7]);
    EXPECT_EQ(FrameStyle::gradientPreset("midnight").topHex, "#232526");
    // An id that matches nothing falls back to "aurora". Matching respects case, so "MINT" does
    // not find a preset of another spelling.
    for (const char* id : {"Aurora", "", "nope", "MINT"}) EXPECT_EQ(FrameStyle::gradientPreset(id).id, "aurora") << id;
}

TEST(FrameStyle, DiagnosticLabels) {
    EXPECT_EQ(FrameBackground::gradient("ocean").diagnosticLabel(), "gradient(ocean)");
    EXPECT_EQ(FrameBackground::solid("#1F2228").diagnosticLabel(), "solid(#1F2228)");
    // The path is left out of the label, since it would put the user's folder and file names into
    // diagnostics.
    EXPECT_EQ(FrameBackground::image("/home/me/secret.png").diagnosticLabel(), "image");
    EXPECT_EQ(FrameBackground::desktop().diagnosticLabel(), "desktop");
    EXPECT_EQ(FrameBackground::none().diagnosticLabel(), "none");
}

TEST(FrameStyle, EqualityIsExact) {
    FrameStyle a = FrameStyle::enabledDefault();
    FrameStyle b = a;
    b.backgroundBlur = 0.0001;
    EXPECT_NE(a, b);
    // Colours compare as text, so two spellings of the same colour are different backgrounds.
    EXPECT_NE(FrameBackground::solid("#abcdef"), FrameBackground::solid("#ABCDEF"));
    EXPECT_NE(FrameBackground::gradient("x"), FrameBackground::image("x"));

    FrameStyle disabled = FrameStyle::disabled();
    EXPECT_FALSE(disabled.enabled);
    // The disabled style differs from the enabled default in this flag alone, so switching it on
    // gives the full default look.
    disabled.enabled = true;
    EXPECT_EQ(disabled, FrameStyle::enabledDefault());
    EXPECT_EQ(FrameStyle::enabledDefault().background, FrameBackground::gradient("aurora"));
}

TEST(FrameLayout, TextValues) {
    EXPECT_EQ(json::enumFromString<FrameLayout>("padded"), FrameLayout::padded);
    EXPECT_EQ(json::enumFromString<FrameLayout>("Padded"), std::nullopt);
    std::vector<std::string> texts;
    for (FrameLayout layout : allFrameLayouts) texts.emplace_back(json::enumToString(layout));
    EXPECT_EQ(texts, (std::vector<std::string>{"centered", "large", "padded", "custom"}));
}
