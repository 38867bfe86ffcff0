#pragma once
// The framed look a recording can be given: the picture becomes a rounded,
// optionally shadowed card on a background, with a margin, a layout and a scale.
//
// Plain data. Nothing is clamped when a style is built or decoded: every
// consumer applies its own limits (padding 0…0.18, corner radius at most 0.12,
// scale 0.5…1.0) where it draws, so a stored style always reads back unchanged.

#include "platform/foundation/Json.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace brimlark {

// What is drawn behind the card. Three kinds carry a text: the gradient preset
// id, the colour as hex text, the image's absolute path.
class FrameBackground {
public:
    enum class Kind { gradient, solid, image, desktop, none };

    static FrameBackground gradient(std::string id) { return {Kind::gradient, std::move(id)}; }
    static FrameBackground solid(std::string hex) { return {Kind::solid, std::move(hex)}; }
    static FrameBackground image(std::string path) { return {Kind::image, std::move(path)}; }
    static FrameBackground desktop() { return {Kind::desktop, {}}; }
    static FrameBackground none() { return {Kind::none, {}}; }

    FrameBackground() : FrameBackground(Kind::none, {}) {}

    Kind kind() const { return kind_; }
    // The gradient id, hex text or path; empty for desktop and none.
    const std::string& value() const { return value_; }

    // For log lines and cache keys: "gradient(aurora)", "solid(#1F2228)", "image"
    // (never the path), "desktop", "none".
    std::string diagnosticLabel() const;

    // Same kind and, for the three kinds with a text, the same text (case-sensitive).
    bool operator==(const FrameBackground&) const = default;

private:
    FrameBackground(Kind kind, std::string value) : kind_(kind), value_(std::move(value)) {}
    Kind kind_;
    std::string value_;
};

BRIMLARK_JSON_ENUM(FrameBackground::Kind, {FrameBackground::Kind::gradient, "gradient"},
                   {FrameBackground::Kind::solid, "solid"}, {FrameBackground::Kind::image, "image"},
                   {FrameBackground::Kind::desktop, "desktop"}, {FrameBackground::Kind::none, "none"})

enum class FrameLayout { centered, large, padded, custom };
BRIMLARK_JSON_ENUM(FrameLayout, {FrameLayout::centered, "centered"}, {FrameLayout::large, "large"},
                   {FrameLayout::padded, "padded"}, {FrameLayout::custom, "custom"})

// From text: json::enumFromString<FrameLayout> (exact text, else none); back: json::enumToString.
inline constexpr std::array<FrameLayout, 4> allFrameLayouts{FrameLayout::centered, FrameLayout::large,
                                                            FrameLayout::padded, FrameLayout::custom};

struct FrameStyle {
    bool enabled = false;
    FrameBackground background;
    double padding = 0;        // fraction of the output's shorter side
    double cornerRadius = 0;   // fraction of the output's shorter side; <= 0 is square
    bool shadow = false;
    double backgroundBlur = 0; // carried and compared; nothing draws it
    double backgroundDim = 0;  // likewise
    FrameLayout layout = FrameLayout::centered;
    double scale = 1.0;        // card size relative to the largest that fits the layout

    bool operator==(const FrameStyle&) const = default;  // doubles compared exactly

    struct GradientPreset {
        std::string_view id;
        std::string_view display;
        std::string_view topHex;
        std::string_view bottomHex;
        bool operator==(const GradientPreset&) const = default;
    };

    static const std::array<GradientPreset, 8> gradientPresets;
    // The preset with exactly this id, else the first ("aurora"). Never fails.
    static const GradientPreset& gradientPreset(std::string_view id);

    // The two stock styles (functions, so other files' static initialisers may use them):
    // what a new window recording's configuration starts from, and what the
    // preview falls back to without a style. They differ only in `enabled`.
    static const FrameStyle& enabledDefault();
    static const FrameStyle& disabled();
};

void to_json(json::Json& j, const FrameBackground& background);
void from_json(const json::Json& j, FrameBackground& background);
void to_json(json::Json& j, const FrameStyle& style);
void from_json(const json::Json& j, FrameStyle& style);

} // namespace brimlark
