/*
 * Splits caption text into tokens, finds the words to show for a caption, puts captions into a
 * strict sequence and codes the records as JSON. Tokens tie the first parts together: stored words
 * count only while there is one per token, so joining two captions has to keep words and text in
 * step. The sequence is made in passes that depend on each other: drop times that are not finite,
 * sort, join, trim ends and words, then drop what is left without a valid span.
 */
#include "CaptionTrack.h"

#include "app/core/RecordCoding.h"

#include <algorithm>
#include <cmath>

namespace brimlark {

using json::Json;
using json::put;
using json::required;

std::vector<std::string> captionTextTokens(const std::string& text) {
    std::vector<std::string> tokens;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        // The last piece has no blank after it, so npos becomes the text's size; begin then passes
        // the size and the loop ends. "Hi  there" gives 0 to 2, an empty piece at 3 that is
        // skipped, and 4 to 9.
        const std::size_t end = std::min(text.find(' ', begin), text.size());
        if (end > begin) tokens.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return tokens;
}

std::vector<CaptionWord> CaptionSegment::displayWords() const {
    const auto tokens = captionTextTokens(text);
    // Only the counts are compared, so a stored word may be spelled differently from its token.
    if (!words.empty() && words.size() == tokens.size()) return words;
    std::vector<CaptionWord> spread;
    if (tokens.empty()) return spread;
    // The floor keeps the spread moving forward when the caption's end is at or before its start;
    // the words may then run past that end. A caption from 2.0 to 3.0 with four tokens gives each
    // 0.25 s, the second from 2.25 to 2.5.
    const double duration = std::max(endTime - startTime, 0.08);
    const double n = static_cast<double>(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i)
        spread.push_back({tokens[i], startTime + duration * static_cast<double>(i) / n,
                          startTime + duration * static_cast<double>(i + 1) / n, 1.0});
    return spread;
}

namespace {
// `next` joined to the end of `into`: one caption from the start of the first to the later end.
void joinCaption(CaptionSegment& into, const CaptionSegment& next) {
    // If either side has stored words, both are expanded, so the joined list still has one word
    // per token of the joined text. This must come before the text changes, since displayWords
    // reads it. With no words on either side the list stays empty and is spread on demand.
    if (!into.words.empty() || !next.words.empty()) {
        std::vector<CaptionWord> words = into.displayWords();
        for (CaptionWord& word : next.displayWords()) words.push_back(std::move(word));
        into.words = std::move(words);
    }
    if (!into.text.empty() && !next.text.empty()) into.text += ' ';
    into.text += next.text;
    into.endTime = std::max(into.endTime, next.endTime);
    for (const std::string& key : next.emphasizedWords)
        if (std::find(into.emphasizedWords.begin(), into.emphasizedWords.end(), key) == into.emphasizedWords.end())
            into.emphasizedWords.push_back(key);
}
} // namespace

std::vector<CaptionSegment> sequentialSegments(std::vector<CaptionSegment> segments, std::optional<double> duration) {
    // Must precede the sort: a NaN start would break the strict weak ordering that
    // std::stable_sort requires.
    std::erase_if(segments, [](const CaptionSegment& s) { return !std::isfinite(s.startTime) || !std::isfinite(s.endTime); });
    std::stable_sort(segments.begin(), segments.end(),
                     [](const CaptionSegment& a, const CaptionSegment& b) { return a.startTime < b.startTime; });
    // A caption that the next would cut shorter than the minimum (to nothing, when both start at
    // once) takes the next one in: their words show together rather than some for an instant or never.
    std::vector<CaptionSegment> joined;
    for (CaptionSegment& segment : segments) {
        // Raising negative starts to 0 cannot upset the sorted order, though it can make several
        // captions start together, which the test below then joins.
        segment.startTime = std::max(segment.startTime, 0.0);
        // The gap is measured from the joined caption's own start, not from the last one taken in.
        // Starts of 1.0, 1.2 and 1.4 give two captions: 1.2 is under 1.35 and joins, 1.4 opens a
        // new one.
        if (joined.empty() || segment.startTime >= joined.back().startTime + kMinimumCaptionSeconds) {
            joined.push_back(std::move(segment));
            continue;
        }
        joinCaption(joined.back(), segment);
    }
    segments = std::move(joined);
    // A duration that is zero, negative or not finite counts as unknown and trims nothing.
    const bool knownDuration = duration && std::isfinite(*duration) && *duration > 0;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        CaptionSegment& segment = segments[i];
        if (i + 1 < segments.size()) segment.endTime = std::min(segment.endTime, segments[i + 1].startTime);
        if (knownDuration) segment.endTime = std::min(segment.endTime, *duration);
        for (CaptionWord& word : segment.words) {
            // The inner max keeps the upper bound from falling below the lower one, for which
            // std::clamp is undefined. The word's start is settled first because its end is
            // clamped against it. In a caption from 1.0 to 2.0, a word from 1.8 to 2.3 ends at
            // 2.0.
            word.startTime = std::clamp(word.startTime, segment.startTime, std::max(segment.startTime, segment.endTime));
            word.endTime = std::clamp(word.endTime, word.startTime, std::max(word.startTime, segment.endTime));
        }
    }
    // A caption starting exactly at the movie's end has been trimmed to zero length, which the
    // first test lets through, hence the second.
    std::erase_if(segments, [&](const CaptionSegment& s) {
        return s.endTime < s.startTime || (knownDuration && s.startTime >= *duration);
    });
    return segments;
}

// The end is exclusive, so where two words touch the later one is current. With words at 1.0 to
// 1.4 and 1.6 to 2.0, time 1.5 falls to the backward search and gives index 0; time 0.5 gives
// none.
std::optional<std::size_t> CaptionSegment::activeWordIndex(double time, const std::vector<CaptionWord>& words) {
    for (std::size_t i = 0; i < words.size(); ++i)
        if (words[i].startTime <= time && time < words[i].endTime) return i;
    for (std::size_t i = words.size(); i-- > 0;)
        if (words[i].startTime <= time) return i;
    return std::nullopt;
}

// ---- coding --------------------------------------------------------------

void to_json(Json& j, const CaptionWord& v) {
    put(j, "text", v.text);
    put(j, "startTime", v.startTime);
    put(j, "endTime", v.endTime);
    put(j, "confidence", v.confidence);
}

void from_json(const Json& j, CaptionWord& v) {
    json::decodingRecord("CaptionWord", [&] {
        v.text = required<std::string>(j, "text");
        v.startTime = required<double>(j, "startTime");
        v.endTime = required<double>(j, "endTime");
        v.confidence = required<double>(j, "confidence");
    });
}

// The keys must stay the same as in from_json below, which requires each of them: a key renamed on
// one side makes stored tracks unreadable.
void to_json(Json& j, const CaptionSegment& v) {
    put(j, "startTime", v.startTime);
    put(j, "endTime", v.endTime);
    put(j, "text", v.text);
    put(j, "words", v.words);
    put(j, "emphasizedWords", v.emphasizedWords);
    put(j, "position", v.position);
    put(j, "animationType", v.animationType);
}

void from_json(const Json& j, CaptionSegment& v) {
    json::decodingRecord("CaptionSegment", [&] {
        v.startTime = required<double>(j, "startTime");
        v.endTime = required<double>(j, "endTime");
        v.text = required<std::string>(j, "text");
        v.words = required<std::vector<CaptionWord>>(j, "words");
        v.emphasizedWords = required<std::vector<std::string>>(j, "emphasizedWords");
        v.position = required<CaptionPosition>(j, "position");
        v.animationType = required<CaptionAnimationType>(j, "animationType");
    });
}

void to_json(Json& j, const CaptionTrack& v) {
    put(j, "id", v.id);
    put(j, "recordingId", v.recordingId);
    put(j, "enabled", v.enabled);
    put(j, "stylePreset", v.stylePreset);
    put(j, "language", v.language);
    put(j, "segments", v.segments);
    json::putDate(j, "createdAt", v.createdAt);
    json::putDate(j, "updatedAt", v.updatedAt);
    put(j, "displayMode", v.displayMode);
    put(j, "fontScale", v.fontScale);
}

void from_json(const Json& j, CaptionTrack& v) {
    // Fields are filled in as they are read, so a failure at a later key can leave the earlier
    // ones already changed.
    json::decodingRecord("CaptionTrack", [&] {
        v.id = required<std::string>(j, "id");
        v.recordingId = required<std::string>(j, "recordingId");
        v.enabled = required<bool>(j, "enabled");
        v.stylePreset = required<CaptionStylePreset>(j, "stylePreset");
        v.language = required<std::string>(j, "language");
        v.segments = required<std::vector<CaptionSegment>>(j, "segments");
        v.createdAt = json::requiredWholeSecondDate(j, "createdAt");
        v.updatedAt = json::requiredWholeSecondDate(j, "updatedAt");
        v.displayMode = json::optional<CaptionDisplayMode>(j, "displayMode");
        v.fontScale = json::optional<double>(j, "fontScale");
    });
}

} // namespace brimlark
