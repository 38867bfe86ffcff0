#pragma once
// A recording's caption track: short timed captions made of timed words, with
// the look chosen for them (template, position, size, reveal mode) and a switch.
// All times are seconds from the start of the recording.
//
// JSON (the side file "<stem>.captions.json"): the field names are the keys,
// sorted and pretty-printed; "displayMode" and "fontScale" are left out when
// absent and every other key is always written; enumerations are their raw
// texts; dates are ISO-8601 in UTC to whole seconds. Reading is strict: every
// other key must be there with its type, an unknown raw text or a date with a
// fraction of a second fails the whole track, and nothing has a default.

#include "platform/foundation/Json.h"
#include "platform/foundation/Time.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace brimlark {

// The case order is the index of every per-template and per-position table.
enum class CaptionStylePreset { clean, social, punchy, elegant, boxed };
BRIMLARK_JSON_ENUM(CaptionStylePreset, {CaptionStylePreset::clean, "clean"}, {CaptionStylePreset::social, "social"},
                   {CaptionStylePreset::punchy, "punchy"}, {CaptionStylePreset::elegant, "elegant"},
                   {CaptionStylePreset::boxed, "boxed"})
inline constexpr std::array kCaptionStylePresets = {CaptionStylePreset::clean, CaptionStylePreset::social,
                                                    CaptionStylePreset::punchy, CaptionStylePreset::elegant,
                                                    CaptionStylePreset::boxed};

enum class CaptionAnimationType { fade, kineticWord, punchScale, smoothBlur };
BRIMLARK_JSON_ENUM(CaptionAnimationType, {CaptionAnimationType::fade, "fade"},
                   {CaptionAnimationType::kineticWord, "kineticWord"},
                   {CaptionAnimationType::punchScale, "punchScale"},
                   {CaptionAnimationType::smoothBlur, "smoothBlur"})

enum class CaptionPosition { lowerThird, lowerThirdRaised, centerLower };
BRIMLARK_JSON_ENUM(CaptionPosition, {CaptionPosition::lowerThird, "lowerThird"},
                   {CaptionPosition::lowerThirdRaised, "lowerThirdRaised"},
                   {CaptionPosition::centerLower, "centerLower"})

// Nothing in the application sets a mode: its tracks leave it absent, which every
// renderer reads as `sentence`.
enum class CaptionDisplayMode { sentence, wordByWord, karaoke };
BRIMLARK_JSON_ENUM(CaptionDisplayMode, {CaptionDisplayMode::sentence, "sentence"},
                   {CaptionDisplayMode::wordByWord, "wordByWord"}, {CaptionDisplayMode::karaoke, "karaoke"})
inline constexpr std::array kCaptionDisplayModes = {CaptionDisplayMode::sentence, CaptionDisplayMode::wordByWord,
                                                    CaptionDisplayMode::karaoke};

// Raw texts both ways: an exact, case-sensitive match or nothing.
template <class E>
std::string captionRawValue(E value) {
    return std::string(json::enumToString(value));
}
template <class E>
std::optional<E> captionFromRawValue(std::string_view text) {
    return json::enumFromString<E>(text);
}

// Tokens of a caption's text: split at the blank alone (empty pieces dropped), so other
// white space stays inside a token as the text shows it.
std::vector<std::string> captionTextTokens(const std::string& text);

struct CaptionWord {
    std::string text;  // as displayed, punctuation included
    double startTime = 0;
    double endTime = 0;
    double confidence = 0;  // 0 ... 1 as the transcript delivered it
    bool operator==(const CaptionWord&) const = default;
};

struct CaptionSegment {
    double startTime = 0;
    double endTime = 0;  // already stretched over short gaps when generated
    std::string text;
    std::vector<CaptionWord> words;  // may be empty in files written by other means
    // Lower-cased word texts trimmed of non-alphanumerics at both ends, each once.
    std::vector<std::string> emphasizedWords;
    CaptionPosition position = CaptionPosition::lowerThird;
    // Set from the template whenever captions are cut; the renderers go by the
    // template and the display mode instead.
    CaptionAnimationType animationType = CaptionAnimationType::fade;
    bool operator==(const CaptionSegment&) const = default;

    // The stored words when there is one per blank-separated token of the text;
    // otherwise the tokens spread evenly over the caption (at least 0.08 s in all)
    // with confidence 1.
    std::vector<CaptionWord> displayWords() const;

    // The word that is current at `time`: the first that contains it, else the
    // last one begun (the word just spoken stays current through a pause), else none.
    static std::optional<std::size_t> activeWordIndex(double time, const std::vector<CaptionWord>& words);
};

struct CaptionTrack {
    std::string id;           // upper-case UUID made with the track
    std::string recordingId;  // the path of the recording it was generated for
    bool enabled = false;
    CaptionStylePreset stylePreset = CaptionStylePreset::clean;
    std::string language;  // the user's locale identifier at generation
    std::vector<CaptionSegment> segments;
    Date createdAt{};
    Date updatedAt{};
    std::optional<CaptionDisplayMode> displayMode;  // absent reads as sentence
    std::optional<double> fontScale;                 // absent reads as 1.0
    bool operator==(const CaptionTrack&) const = default;
};

// How long a caption lasts at least, so that it can be read.
inline constexpr double kMinimumCaptionSeconds = 0.35;

// Captions one after another, as a track must hold them: sorted by start, each ended no later
// than the next begins, none ending before it starts and, when the movie's `duration` is known,
// none past its end. A caption the next one begins less than kMinimumCaptionSeconds after is
// joined with it (texts and words in order, the later end), so no caption's words are cut to an
// instant or to nothing.
// Whatever the transcript or an older file held, the overlay and the burn-in then agree on the
// one caption shown at each time.
std::vector<CaptionSegment> sequentialSegments(std::vector<CaptionSegment> segments,
                                               std::optional<double> duration = std::nullopt);

void to_json(json::Json& j, const CaptionWord& v);
void from_json(const json::Json& j, CaptionWord& v);
void to_json(json::Json& j, const CaptionSegment& v);
void from_json(const json::Json& j, CaptionSegment& v);
void to_json(json::Json& j, const CaptionTrack& v);
void from_json(const json::Json& j, CaptionTrack& v);

} // namespace brimlark
