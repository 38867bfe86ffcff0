#pragma once
// Speech of a recording to timed words, recognised on this machine, returned as
// the compact on-device transcription JSON (ChunkedTranscription::encodeJSON).
// Up to 55 s is one request; longer media is exported once and recognised in
// overlapping windows of at most 57 s, one after another. Every request has a
// time-out; a request that fails before any word is tried once more; words heard
// before a time-out or a late failure are kept. A quit stops a transcription under
// way (StopAtQuit): its temporary audio goes and nothing is stored.

#include "ChunkedTranscription.h"
#include "SpeechRecognizer.h"

#include "app/core/WorkerPool.h"
#include "platform/foundation/Error.h"

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace brimlark {

inline constexpr const char* kTranscribeErrorDomain = "Brimlark.OnDeviceTranscriber";
// The speech engine's "switched off" error, which userFacingError turns into its advice.
inline constexpr const char* kSpeechSettingsErrorDomain = "kLSRErrorDomain";
inline constexpr long kSpeechSettingsErrorCode = 201;

namespace TranscribeError {
enum Code { unavailableCode = 0, deniedCode = 1, stoppedCode = 2 };
Error unavailable(const std::string& message);
Error denied();
// The transcription was stopped because the application quit.
Error stopped();
// No word came before the request's time-out.
Error timedOut();
bool isTranscribeError(const Error& error);
} // namespace TranscribeError

class OnDeviceTranscriber {
public:
    using Segment = ChunkedTranscription::Segment;

    // On a worker of the shared pool; `completion` gets the JSON text or the error
    // on the main thread while `guard` lives.
    static void transcribeJSON(std::string inputPath, std::string localeIdentifier, Guard guard,
                               std::function<void(Outcome<std::string>)> completion);

    // The same, blocking the calling thread (a worker, never the main thread).
    // A stop asked for ends the request under way and starts no other (TranscribeError::stopped).
    static std::string transcribe(const std::string& inputPath, const std::string& localeIdentifier,
                                  SpeechPlatform& platform = SpeechPlatform::system(), std::stop_token stop = {});

    // 4 × duration within 45…180 s; 120 s when the duration is unknown or not positive.
    static std::chrono::milliseconds singleRequestTimeout(std::optional<double> durationSeconds);
    // 4 × length within 30…150 s.
    static std::chrono::milliseconds windowTimeout(double lengthSeconds);

    static std::string transcribeChunked(const std::string& inputPath, double durationSeconds,
                                         SpeechRecognizer& recognizer, const std::string& localeIdentifier,
                                         SpeechPlatform& platform, std::stop_token stop = {});
    // "brimlark-stt-<UUID>.m4a" in the temporary folder: `length` seconds from
    // `start`, both taken in 1/600 s. A stop ends the encoding and leaves no file.
    static std::string sliceAudioM4A(const std::string& sourcePath, double start, double length,
                                     std::stop_token stop = {});
    static std::vector<Segment> recognizeSegmentsWithRetry(const std::string& path, SpeechRecognizer& recognizer,
                                                           std::chrono::milliseconds timeout,
                                                           SpeechPlatform& platform, std::stop_token stop = {});
    static std::vector<Segment> recognize(SpeechRecognizer& recognizer, const std::string& path,
                                          std::chrono::milliseconds timeout, SpeechPlatform& platform,
                                          std::stop_token stop = {});
    static std::vector<Segment> segments(const RecognitionResult& result);
    // Later lists replace words of earlier ones that start at the same millisecond.
    static std::vector<Segment> mergeHypotheses(const std::vector<std::vector<Segment>>& hypotheses);
};

} // namespace brimlark
