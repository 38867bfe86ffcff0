/*
 * Picks one command by the first argument, runs it and turns the outcome into an exit status.
 * runRecorder compares that word with the table's entries; a handler reports its own result, so
 * returning normally means status 0, while an exception derived from std::exception ends in
 * fail(), which exits with 1. The launcher hands over with SIGINT and SIGTERM blocked. They are
 * unblocked before a command runs, except for "record", which needs them blocked to read them
 * through its own descriptor.
 */
#include "Dispatch.h"

#include "Output.h"
#include "Queries.h"
#include "RecordingCore/RecorderError.h"
#include "RecorderSelfTest.h"
#include "RecordRun.h"
#include "RecorderEvents.h"
#include "RecordingCore/RecordingRequest.h"
#include "ShareableSources.h"
#include "SpeechTranscription.h"
#include "TextRecognition.h"
#include "WebcamPreview.h"

#include <functional>
#include <string_view>
#include <unistd.h>

namespace brimlark::recorder {

namespace {

void recordCommand(const Arguments& args) {
    const RecordingRequest request = parseRecordingRequest(args);  // option errors come first
    // Lines still queued go out before the process ends, as long as someone reads them.
    try {
        record(request);
    } catch (...) {
        // The exception goes on to fail(), which leaves through _Exit and runs no destructors, so
        // a failed recording has to flush here.
        RecorderEvents::shared().flush();
        throw;
    }
    RecorderEvents::shared().flush();
}

struct Command {
    std::string_view word;
    std::function<void(const Arguments&)> run;
};

// Compared in this order, exactly and case-sensitively; the first match runs.
const std::vector<Command>& commandTable() {
    // Built on the first call and kept, so the returned reference stays valid; the words are views
    // of string literals.
    static const std::vector<Command> table = {
        {"--list-devices", [](const Arguments&) { writeJSON(listAudioDevices()); }},
        {"--capabilities", [](const Arguments&) { writeJSON(capabilities()); }},
        {"--permission-status",
         [](const Arguments&) { writeJSON(permissionStatus(platform::systemPermissions())); }},
        {"--request-permissions",
         [](const Arguments& args) { writeJSON(requestPermissions(args, platform::systemPermissions())); }},
        {"--self-test",
         [](const Arguments&) {
             // The line below is printed only when the tests return rather than throw.
             runRecorderSelfTests();
             writeAll(STDOUT_FILENO, "Brimlark recorder self-test passed\n");
         }},
        {"list-sources", [](const Arguments&) { listSources(); }},
        {"record", recordCommand},
        {"transcribe", [](const Arguments& args) { writeJSON(transcribe(parseTranscriptionRequest(args))); }},
        {"recognize-text",
         [](const Arguments& args) { writeJSON(recognizeText(parseTextRecognitionRequest(args))); }},
        {"webcam-preview", [](const Arguments& args) { runWebcamPreview(args); }},
    };
    return table;
}

} // namespace

int runRecorder(const Arguments& args) {
    // Without arguments the word is empty, matches no entry and ends as the same error as an
    // unknown command.
    const std::string word = args.empty() ? std::string() : args.front();
    try {
        for (const auto& command : commandTable()) {
            if (command.word == word) {
                // Only a recording reads its stops; everything else ends on them by default.
                if (word != "record") releaseStopSignals();
                // The handler gets the whole list, with the command word still at index 0.
                command.run(args);
                return 0;
            }
        }
        releaseStopSignals();
        throw RecorderError::invalidArgument("command");
    } catch (const std::exception& error) {
        fail(error);
    }
}

} // namespace brimlark::recorder
