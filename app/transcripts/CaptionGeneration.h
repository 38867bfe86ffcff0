#pragma once
// A recording's transcript to caption segments: timed words read from the
// transcript side file (transcribed on this computer first when it has none),
// cut into short captions by pauses, punctuation and the template's word limit,
// with emphasised words marked and each caption held over short gaps. Also the
// review window's two sequences: generating a new track and cutting an existing
// track's words again for another template or position.

#include "CaptionTrack.h"
#include "CaptionTrackStore.h"

#include "app/core/WorkerPool.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimlark {

class TranscriptStore;

inline constexpr const char* kCaptionPipelineErrorDomain = "Brimlark.CaptionPipeline";

// What generating captions can fail with; the message is what the caption
// controls' status line shows.
namespace CaptionPipelineError {
enum Code { transcriptionFailedCode = 0, noSpeechCode = 1 };
// `message` itself, or "Transcription failed. Try again." when it is empty.
Error transcriptionFailed(const std::string& message);
// "No speech was detected in this recording."
Error noSpeech();
bool isCaptionPipelineError(const Error& error);
} // namespace CaptionPipelineError

// Where the words come from when the transcript has none. Tests script it.
struct CaptionTranscription {
    using Completion = std::function<void(Outcome<std::string>)>;
    // Delivers the on-device transcription JSON or the error on the main thread
    // while the guard lives, as OnDeviceTranscriber::transcribeJSON does.
    std::function<void(std::string path, std::string locale, Guard guard, Completion completion)> transcribeJSON;
    std::string locale;
    TranscriptStore* store = nullptr;
    WorkerPool* pool = nullptr;

    // The on-device transcriber, the user's locale, the shared store and pool.
    static CaptionTranscription onDevice();
};

struct CaptionGenerationPipeline {
    // Seconds: a pause longer than this ends a caption; a word or a spread segment
    // lasts at least the minimum; a caption lasts at least its minimum; the hold
    // stretches a caption over a gap (and the last caption).
    static constexpr double kPauseThreshold = 0.55;
    static constexpr double kMinimumWordDuration = 0.08;
    static constexpr double kMinimumCaptionDuration = kMinimumCaptionSeconds;
    static constexpr double kGapHold = 1.5;
    static constexpr double kDefaultSegmentConfidence = 0.7;
    // Words spread evenly over a segment are less certain than the segment.
    static constexpr double kSpreadConfidenceFactor = 0.82;
    static constexpr double kEmphasisConfidence = 0.78;
    static constexpr std::size_t kEmphasisMinimumCharacters = 5;

    static std::size_t maximumWords(CaptionStylePreset preset);
    static CaptionAnimationType animation(CaptionStylePreset preset);
    // Never emphasised: lower-case keys.
    static bool isStopWord(std::string_view key);

    // The words of a recording, sorted by start time; empty when nothing was said
    // or nothing could be read. Unless forced, a transcript side file with words
    // is used as it is. Otherwise the recording is transcribed: a result with
    // segments is saved through the transcript store; one without is written raw
    // (and announced) unless the file already holds a transcript with words,
    // which is never replaced by an empty one. Reading, converting and writing
    // run on the pool, the save on the main thread; `completion` gets the words
    // or a CaptionPipelineError on the main thread while `guard` lives.
    static void transcriptWords(const std::string& recordingPath, const std::filesystem::path& transcriptURL,
                                bool forceTranscription, Guard guard,
                                std::function<void(Outcome<std::vector<CaptionWord>>)> completion,
                                const CaptionTranscription& transcription = CaptionTranscription::onDevice());

    // The words of a transcript file (the side file, engine output, seconds or
    // milliseconds, with or without word lists), sorted by start time; none when
    // the file cannot be read, is not JSON, or has no "segments" list of objects.
    static std::optional<std::vector<CaptionWord>> parseTranscriptWords(const std::filesystem::path& file);

    // One word object of a transcript; none when it has no text.
    static std::optional<CaptionWord> captionWord(const json::Json& object, double defaultConfidence);

    // The pieces between runs of white space or line breaks.
    static std::vector<std::string> splitWords(std::string_view text);

    // A JSON number, or a text that is wholly a number in the C locale; none for
    // anything else, and for NaN and infinities (so every time stays writable).
    static std::optional<double> numeric(const json::Json* value);

    // Words (in time order) to captions, already held over gaps.
    static std::vector<CaptionSegment> segment(const std::vector<CaptionWord>& words, CaptionStylePreset preset,
                                               CaptionPosition position);

    // Each caption but the last reaches the next one when the gap is at most
    // `maxHold`, else ends `maxHold` later; the last lasts at least `maxHold`.
    static std::vector<CaptionSegment> bridgeSegmentGaps(std::vector<CaptionSegment> segments, double maxHold);

    // ---- the review window's sequences --------------------------------------

    // The controls' size value within 0.8 ... 2.0 (1.0 when it is no number).
    static double clampedFontScale(double value);

    struct Request {
        std::string recordingPath;
        CaptionStylePreset preset = CaptionStylePreset::clean;
        CaptionPosition position = CaptionPosition::lowerThird;
        double fontScale = 1.0;
        bool forceTranscription = false;  // the review window never forces
    };
    // A new enabled track from the recording's words, saved beside it (a failed
    // save is logged and the track still delivered); noSpeech when there are no
    // words, or the transcriber's failure.
    static void generateTrack(const Request& request, Guard guard,
                              std::function<void(Outcome<CaptionTrack>)> completion,
                              CaptionTrackStore& store = CaptionTrackStore::shared(),
                              const CaptionTranscription& transcription = CaptionTranscription::onDevice());

    // The track's stored words cut again for another template or position, with
    // the clamped size, switched on, saved (a failed save is logged). No
    // transcription; identity and creation date stay.
    static CaptionTrack resegmentTrack(const CaptionTrack& track, CaptionStylePreset preset, CaptionPosition position,
                                       double fontScale, const std::string& recordingPath,
                                       CaptionTrackStore& store = CaptionTrackStore::shared());

    // What a change of template or position does: cut the saved track again when
    // it has captions, else generate one when captions are switched on.
    enum class ChangeAction { resegment, generate, nothing };
    static ChangeAction actionForStyleChange(const std::optional<CaptionTrack>& saved, bool captionsOn);

    // The status line's text for a failed generation.
    static std::string failureMessage(std::exception_ptr error);
};

} // namespace brimlark
