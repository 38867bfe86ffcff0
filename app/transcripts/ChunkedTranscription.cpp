/*
 * Plans the windows for long media, merges the words heard in them into one timeline and writes
 * the result as JSON. Windows start 45 s apart, and each but the last gives only words starting in
 * its first 45 s, so the stretch where two windows overlap is taken from the later one. Times are
 * whole milliseconds that saturate instead of overflowing.
 */
#include "ChunkedTranscription.h"

#include "platform/foundation/Json.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brimlark {

namespace {
// Has to equal kWindowSpacingSeconds in milliseconds: a larger value would repeat words from the
// overlap, a smaller one would lose words between windows.
constexpr std::int64_t kWindowContributionMs = 45000;

std::string trimmed(const std::string& text) {
    const char* space = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    // A sum overflows only when both numbers have the same sign, so the sign of b tells which
    // limit was passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}
} // namespace

std::int64_t ChunkedTranscription::roundedMilliseconds(double seconds) {
    const double ms = std::round(seconds * 1000.0);  // halves away from zero
    // NaN and values out of range are sorted out before the cast, which is undefined for them. The
    // upper test includes 2^63 because the largest 64-bit integer is one less; -2^63 itself fits.
    if (std::isnan(ms)) return 0;
    if (ms >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
    if (ms < -0x1p63) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

std::vector<double> ChunkedTranscription::windowStarts(double duration) {
    // Written as a negation so that NaN also takes the single window. A duration of 100 s gives 0,
    // 45 and 90.
    if (!(duration > kLongestSingleRequestSeconds)) return {0};
    std::vector<double> starts;
    for (double start = 0; start < duration; start += kWindowSpacingSeconds) starts.push_back(start);
    return starts;
}

std::vector<ChunkedTranscription::Segment> ChunkedTranscription::merge(const std::vector<Window>& windows) {
    std::vector<Segment> merged;
    for (std::size_t w = 0; w < windows.size(); ++w) {
        const std::int64_t offset = roundedMilliseconds(windows[w].start);
        const std::int64_t cutOff = saturatingAdd(offset, kWindowContributionMs);
        const bool last = w + 1 == windows.size();
        for (const auto& segment : windows[w].segments) {
            const std::int64_t start = saturatingAdd(segment.startMs, offset);
            // For the window at 45 s the cut-off is 90000 ms: a word at 44000 lands at 89000 and
            // stays, one at 46000 lands at 91000 and is left to the window at 90 s.
            if (!last && start >= cutOff) continue;
            merged.push_back({std::max<std::int64_t>(start, 0), std::max(saturatingAdd(segment.endMs, offset), start),
                              segment.text, segment.confidence});
        }
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const Segment& a, const Segment& b) { return a.startMs < b.startMs; });
    return merged;
}

std::string ChunkedTranscription::encodeJSON(const std::vector<Segment>& segments,
                                             const std::string& localeIdentifier) {
    try {
        std::string text;
        json::Json list = json::Json::array();
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const auto& s = segments[i];
            text += (i ? " " : "") + s.text;
            // A confidence that is not finite would make the text invalid JSON; it counts as none.
            list.push_back({{"startMs", s.startMs},
                            {"endMs", s.endMs},
                            {"text", s.text},
                            {"confidence", std::isfinite(s.confidence) ? s.confidence : 0.0}});
        }
        const json::Json document = {
            {"engine", kOnDeviceTranscriptionEngine}, {"locale", localeIdentifier}, {"text", trimmed(text)},
            {"segments", std::move(list)}};
        // The replace handler matters here, since the default one throws on invalid UTF-8.
        return document.dump(-1, ' ', false, json::Json::error_handler_t::replace);
    } catch (...) {
        // Escaping the locale keeps even this last resort valid JSON.
        const std::string locale = json::Json(localeIdentifier).dump(-1, ' ', false, json::Json::error_handler_t::replace);
        // The dumped locale brings its own quotes, so none are written around it.
        return std::string("{\"engine\":\"") + kOnDeviceTranscriptionEngine + "\",\"locale\":" + locale +
               ",\"text\":\"\",\"segments\":[]}";
    }
}

} // namespace brimlark
