// brimlark-dev transcript convert ENGINE.json --recording MOVIE
//                              converts engine output to the recording's transcript side file
// brimlark-dev transcript edit MOVIE --row N --text TEXT
//                              replaces sentence row N and prints its re-timed segments
// brimlark-dev transcript transcribe MOVIE [--locale ID]
//                              prints the on-device transcription JSON of the movie
#include "tools/brimlark-dev/CommandGroups.h"

#include "app/transcripts/OnDeviceTranscriber.h"
#include "app/transcripts/TranscriptEditing.h"
#include "app/transcripts/TranscriptStore.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/TerminationCleanup.h"

#include <charconv>
#include <filesystem>
#include <iostream>

using namespace brimlark;

namespace {
int convertTranscript(const std::string& enginePath, const std::map<std::string, std::string>& options) {
    const auto recording = options.find("--recording");
    // With --recording present, a count of exactly one means no other option was given.
    if (recording == options.end() || options.size() != 1) return dev::usage();
    // The recording's path is used twice, to build the document and to choose where it is saved;
    // the engine file is only read.
    const auto document = TranscriptDocument::fromProviderJSON(readFile(enginePath), recording->second,
                                                               TranscriptSource::onDevice, "", "",
                                                               currentLocaleIdentifier());
    const auto path = TranscriptStore::shared().save(document, recording->second);
    std::cout << path.string() << ": " << document.segments.size() << " segments\n";
    return 0;
}

int transcribeRecording(const std::string& recording, const std::map<std::string, std::string>& options) {
    const auto locale = options.find("--locale");
    // Without --locale the map must be empty, and with it hold that one entry. A lone --row
    // therefore gives a count of 1 where 0 is expected, and the usage is shown.
    if (options.size() != (locale == options.end() ? 0u : 1u)) return dev::usage();
    // A signal stops the transcription as a quit does, so the encoder it runs ends and its temporary
    // audio goes; only then does the process end as the signal asks.
    TerminationStop quit;
    std::string transcript;
    try {
        // A command-line run has no event loop to wait in: the transcriber blocks here.
        transcript = OnDeviceTranscriber::transcribe(
            recording, locale == options.end() ? currentLocaleIdentifier() : locale->second,
            SpeechPlatform::system(), quit.token());
    } catch (...) {
        // A stop can surface here as an exception, so the signal is looked at first. Without one,
        // the error is a real failure and goes on to the caller unchanged.
        quit.endIfSignalled();
        throw;
    }
    // A signal may also come so late that the transcription still completes; it is honoured before
    // anything is printed.
    quit.endIfSignalled();
    std::cout << transcript << "\n";
    return 0;
}

int editTranscript(const std::string& recording, const std::map<std::string, std::string>& options) {
    const auto rowText = options.find("--row");
    const auto text = options.find("--text");
    if (rowText == options.end() || text == options.end() || options.size() != 2) return dev::usage();
    // Rows count from 0, as this number indexes the list directly. The type is unsigned, so
    // from_chars refuses "-1", and the check on the end refuses "3x".
    std::size_t rowIndex = 0;
    const std::string& digits = rowText->second;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), rowIndex);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        std::cerr << "brimlark-dev: \"" << digits << "\" is not a row number\n";
        return 2;
    }
    auto& store = TranscriptStore::shared();
    const auto document = store.transcript(recording);
    if (!document) {
        std::cerr << "brimlark-dev: no readable transcript at " << TranscriptStore::transcriptURL(recording).string()
                  << "\n";
        return 1;
    }
    // Rows are sentences built from the segments, so a row number is not a segment number. With 5
    // rows, 0 to 4 are accepted.
    const auto rows = TranscriptEditing::rows(document->segments);
    if (rowIndex >= rows.size()) {
        std::cerr << "brimlark-dev: no row " << digits << " (the transcript has " << rows.size() << " rows)\n";
        return 1;
    }
    // The edit is handed the row as it was in the copy loaded above. No result is reported as the
    // transcript having changed in between, and the command ends with status 1 without printing
    // segments.
    const auto edited = TranscriptEditing::editRow(store, recording, rows[rowIndex], text->second);
    if (!edited) {
        std::cerr << "brimlark-dev: the transcript changed while it was edited\n";
        return 1;
    }
    // Only the segments that now make up the row are printed, taken from the edited document
    // because the old indices and times may no longer hold. With firstIndex 4 and count 3, these
    // are segments 4, 5 and 6, one per line with tabs between start, end and text.
    for (std::size_t i = edited->firstIndex; i < edited->firstIndex + edited->count; ++i) {
        const auto& segment = edited->document.segments[i];
        std::cout << segment.startMs << "\t" << segment.endMs << "\t" << segment.text << "\n";
    }
    const auto original = TranscriptEditing::originalURL(recording);
    // This goes to standard error so that standard output holds nothing but the segment lines.
    if (std::filesystem::exists(original)) std::cerr << "Original transcript: " << original.string() << "\n";
    return 0;
}

int runTranscript(int argc, char** argv) {
    // Every action needs a file in argv[3], so the count is checked before either argument is
    // read. Options start at index 4.
    if (argc < 4) return dev::usage();
    const std::string action = argv[2];
    const auto named = dev::options(argc, argv, 4);
    // Options are parsed before the action is looked at; whether they suit the action is left to
    // each handler, which checks names and count itself.
    if (!named) return dev::usage();
    // Here argv[3] is the engine's JSON, whereas the other two actions take the movie there.
    if (action == "convert") return convertTranscript(argv[3], *named);
    if (action == "edit") return editTranscript(argv[3], *named);
    if (action == "transcribe") return transcribeRecording(argv[3], *named);
    return dev::usage();
}

const dev::CommandRegistrar transcriptRegistrar({"transcript",
                                       {"transcript convert ENGINE.json --recording MOVIE",
                                        "transcript edit MOVIE --row N --text TEXT",
                                        "transcript transcribe MOVIE [--locale ID]"},
                                       runTranscript});
} // namespace
