/*
 * Finds the recorder helper, runs it for short queries and builds the arguments of a recording.
 * The three queries share one path: look the helper up, run it with a single argument under a time
 * limit, then turn its exit status and output into an Outcome. Two of them replace a failure with
 * an empty answer, while the source listing passes the error on. The only state is the
 * configuration, which is set at construction and read afterwards.
 */
#include "RecorderHelper.h"

#include "app/core/SharedUtilities.h"
#include "RecordingCore/RecordingRequest.h"
#include "platform/foundation/Error.h"
#include "platform/system/Process.h"

#include <unistd.h>

#include <memory>

namespace brimlark {

namespace {
// Runs one query; `read` turns a finished run into the answer (throwing for a
// failed one), and any failure on the way reaches `completion` as the outcome.
template <class T, class Read>
void query(const RecorderHelper& helper, const char* argument, double timeLimit, Guard guard,
           std::function<void(Outcome<T>)> completion, Read read) {
    // The look-up runs on the calling thread, and the callback below captures neither the helper
    // object nor the path, so the RecorderHelper may be gone before the answer arrives.
    std::filesystem::path path;
    try {
        path = helper.requireHelperURL();
    } catch (...) {
        // Posted rather than called directly, so a missing helper also completes later and never
        // inside the caller's own call.
        postToMain(std::move(guard), [completion = std::move(completion), error = std::current_exception()] {
            completion(Outcome<T>::failure(error));
        });
        return;
    }
    runProcess(path.string(), {argument}, timeLimit, std::move(guard),
               [completion = std::move(completion), read = std::move(read)](Outcome<ProcessOutput> outcome) {
                   try {
                       // A run that never finished throws from get(), a finished but failed one
                       // from `read`; both end in the catch below as the same kind of outcome.
                       completion(Outcome<T>::success(read(outcome.get())));
                   } catch (...) {
                       completion(Outcome<T>::failure(std::current_exception()));
                   }
               });
}

template <class T>
T decodeSuccessfulAnswer(const ProcessOutput& output) {
    // A helper that printed valid JSON but failed is still a failure.
    if (output.exitStatus != 0) throw Error(kRecorderHelperErrorDomain, output.exitStatus, "The query failed.");
    return json::parse<T>(output.standardOutput);
}

// The answer, or `fallback` on any failure.
template <class T>
std::function<void(Outcome<T>)> orFallback(std::function<void(T)> completion, T fallback) {
    // The error is dropped here, so a caller cannot tell a failed query from a real answer that
    // equals the fallback.
    return [completion = std::move(completion), fallback = std::move(fallback)](Outcome<T> outcome) {
        completion(outcome.succeeded() ? std::move(outcome.get()) : fallback);
    };
}
} // namespace

RecorderHelper::RecorderHelper() : RecorderHelper(Configuration{}) {}

RecorderHelper::RecorderHelper(Configuration configuration) : configuration_(std::move(configuration)) {}

std::filesystem::path RecorderHelper::applicationFolder() { return platform::executableFolder(); }

std::optional<std::filesystem::path> RecorderHelper::helperURL() const {
    std::error_code ec;
    // With an empty folder the joined path would be the bare file name, looked up in whatever
    // folder is current.
    if (!configuration_.resourceFolder.empty()) {
        const auto beside = configuration_.resourceFolder / kRecorderHelperName;
        if (std::filesystem::exists(beside, ec)) return beside;
    }
    // The current folder can itself be unavailable, for instance when it was deleted; the error
    // code then ends the search instead of an exception.
    const auto root = configuration_.developmentRoot ? *configuration_.developmentRoot
                                                     : std::filesystem::current_path(ec);
    if (ec) return std::nullopt;
    const auto development = root / kRecorderHelperDevelopmentPath;
    // Both tests are needed: a folder usually carries the execute bit too, so access() alone would
    // accept one.
    if (std::filesystem::is_regular_file(development, ec) && ::access(development.c_str(), X_OK) == 0)
        return development;
    return std::nullopt;
}

std::filesystem::path RecorderHelper::requireHelperURL() const {
    if (auto path = helperURL()) return *path;
    throw Error(kRecorderHelperErrorDomain, 1, "The native recorder helper is not available. Run scripts/build-native.sh.");
}

void RecorderHelper::capabilities(Guard guard, std::function<void(RecorderCapabilities)> completion) const {
    query<RecorderCapabilities>(*this, "--capabilities", configuration_.capabilitiesTimeLimit, std::move(guard),
                                orFallback(std::move(completion), RecorderCapabilities{}),
                                decodeSuccessfulAnswer<RecorderCapabilities>);
}

void RecorderHelper::audioDevices(Guard guard, std::function<void(std::vector<AudioDevice>)> completion) const {
    query<std::vector<AudioDevice>>(*this, "--list-devices", configuration_.audioDevicesTimeLimit, std::move(guard),
                                    orFallback(std::move(completion), std::vector<AudioDevice>{}),
                                    decodeSuccessfulAnswer<std::vector<AudioDevice>>);
}

void RecorderHelper::listSourcesJSON(Guard guard, std::function<void(Outcome<std::string>)> completion) const {
    // No fallback wrapper here, so the caller sees why it failed. An exit status of 3 with "no
    // display" on standard error arrives as an Error with code 3 and that text.
    query<std::string>(*this, "list-sources", configuration_.listSourcesTimeLimit, std::move(guard),
                       std::move(completion), [](const ProcessOutput& output) {
                           if (output.exitStatus != 0)
                               throw Error(kRecorderHelperErrorDomain, output.exitStatus,
                                           output.standardError.empty() ? "Could not list recording sources."
                                                                        : output.standardError);
                           return output.standardOutput;
                       });
}

Arguments RecorderHelper::recordingArguments(const std::string& outputPath, const CaptureRect& region,
                                             const RecordingOptions& options, const std::string& healthPath) const {
    // Nothing is run here; the request only gathers the values, and toArguments() decides how they
    // are written.
    RecordingRequest request;
    request.outputPath = outputPath;
    request.sourceKind = options.sourceKind;
    request.region = Rect{region.x, region.y, region.width, region.height};
    request.windowId = options.windowID;
    request.systemAudioEnabled = options.systemAudioEnabled;
    request.microphoneEnabled = options.microphoneEnabled;
    request.microphoneDeviceId = options.microphoneDeviceId;
    request.videoQuality = options.videoQuality;
    // An empty path means no health file was asked for, so the field keeps its initial value.
    if (!healthPath.empty()) request.healthPath = healthPath;
    // The configuration may hold an empty function, and calling that would throw.
    if (configuration_.excludedWindowIds) {
        // Asked anew for each command line, so windows opened since the last recording are
        // included. Zero ids are skipped and the order stays: 41, 0, 57 gives 41, 57.
        for (std::uint32_t id : configuration_.excludedWindowIds())
            if (id > 0) request.excludedWindowIDs.push_back(id);
    }
    return request.toArguments();
}

} // namespace brimlark
