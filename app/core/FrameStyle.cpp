/*
 * Holds the gradient presets and the two stock frame styles, and moves styles and their
 * backgrounds to and from JSON. A style's background is written and read through its own pair of
 * functions, nested under one key. Numbers pass through as they are, with no clamping on either
 * side. The kind of a background decides whether a text goes with it, and the label, the writer
 * and the reader each make that choice for themselves.
 */
#include "FrameStyle.h"

namespace brimlark {

std::string FrameBackground::diagnosticLabel() const {
    switch (kind_) {
    case Kind::gradient: return "gradient(" + value_ + ")";
    case Kind::solid: return "solid(" + value_ + ")";
    case Kind::image: return "image";
    case Kind::desktop: return "desktop";
    case Kind::none: return "none";
    }
    return "none";
}

// The first entry doubles as the fallback for unknown ids, so moving another preset to the front
// changes what those ids show. The stock styles name "aurora" by its id.
const std::array<FrameStyle::GradientPreset, 8> FrameStyle::gradientPresets{{
    {"aurora", "Aurora", "#7C5CFF", "#2A6FF3"},
    {"sunset", "Sunset", "#FF7E5F", "#FEB47B"},
    {"ocean", "Ocean", "#2193B0", "#6DD5ED"},
    {"graphite", "Graphite", "#1F2228", "#0B0D12"},
    {"mint", "Mint", "#11998E", "#38EF7D"},
    {"blush", "Blush", "#EE9CA7", "#FFDDE1"},
    {"candy", "Candy", "#C084FC", "#818CF8"},
    {"midnight", "Midnight", "#232526", "#414345"},
}};

// The match is exact, so "Aurora" is not found as an id and gets the first preset only through the
// fallback.
const FrameStyle::GradientPreset& FrameStyle::gradientPreset(std::string_view id) {
    for (const auto& preset : gradientPresets)
        if (preset.id == id) return preset;
    return gradientPresets.front();
}

// A local static is built on the first call and lives until the program ends, so the returned
// reference stays valid whatever order other files' statics start in.
const FrameStyle& FrameStyle::enabledDefault() {
    static const FrameStyle style{
        .enabled = true,
        .background = FrameBackground::gradient("aurora"),
        .padding = 0.06,
        .cornerRadius = 0.025,
        .shadow = true,
        .backgroundBlur = 0,
        .backgroundDim = 0,
        .layout = FrameLayout::centered,
        .scale = 1.0,
    };
    return style;
}

// Copied from enabledDefault, so a change to the stock values there reaches both styles.
const FrameStyle& FrameStyle::disabled() {
    static const FrameStyle style = [] {
        FrameStyle s = enabledDefault();
        s.enabled = false;
        return s;
    }();
    return style;
}

namespace {
// Only the writer asks this; the reader's switch has its own list of kinds with a text, so a new
// kind must be added to both.
bool carriesValue(FrameBackground::Kind kind) {
    return kind == FrameBackground::Kind::gradient || kind == FrameBackground::Kind::solid ||
           kind == FrameBackground::Kind::image;
}
} // namespace

void to_json(json::Json& j, const FrameBackground& background) {
    json::put(j, "kind", background.kind());
    if (carriesValue(background.kind())) json::put(j, "value", background.value());
}

void from_json(const json::Json& j, FrameBackground& background) {
    const auto kind = json::required<FrameBackground::Kind>(j, "kind");
    switch (kind) {
    case FrameBackground::Kind::gradient:
        background = FrameBackground::gradient(json::required<std::string>(j, "value"));
        break;
    case FrameBackground::Kind::solid:
        background = FrameBackground::solid(json::required<std::string>(j, "value"));
        break;
    case FrameBackground::Kind::image:
        background = FrameBackground::image(json::required<std::string>(j, "value"));
        break;
    case FrameBackground::Kind::desktop:  // a stray "value" is ignored
        background = FrameBackground::desktop();
        break;
    case FrameBackground::Kind::none:
        background = FrameBackground::none();
        break;
    }
}

void to_json(json::Json& j, const FrameStyle& style) {
    json::put(j, "enabled", style.enabled);
    json::put(j, "background", style.background);
    json::put(j, "padding", style.padding);
    json::put(j, "cornerRadius", style.cornerRadius);
    json::put(j, "shadow", style.shadow);
    json::put(j, "backgroundBlur", style.backgroundBlur);
    json::put(j, "backgroundDim", style.backgroundDim);
    json::put(j, "layout", style.layout);
    json::put(j, "scale", style.scale);
}

// The first five keys are required. The last four fall back to the values the struct's members
// start with, so a record holding only the first five reads as no blur, no dim, centered, scale
// 1.0. The writer puts all nine.
void from_json(const json::Json& j, FrameStyle& style) {
    style.enabled = json::required<bool>(j, "enabled");
    style.background = json::required<FrameBackground>(j, "background");
    style.padding = json::required<double>(j, "padding");
    style.cornerRadius = json::required<double>(j, "cornerRadius");
    style.shadow = json::required<bool>(j, "shadow");
    style.backgroundBlur = json::optionalOr<double>(j, "backgroundBlur", 0);
    style.backgroundDim = json::optionalOr<double>(j, "backgroundDim", 0);
    style.layout = json::optionalOr<FrameLayout>(j, "layout", FrameLayout::centered);
    style.scale = json::optionalOr<double>(j, "scale", 1.0);
}

} // namespace brimlark
