// brimlark-dev captions generate MOVIE --preset P [--position P] [--scale S] [--force]
//                              writes the movie's caption track from its transcript
//                              (transcribing first when it has none, or with --force)
//                              and prints the file and its captions
// brimlark-dev captions remap MOVIE --keep A-B[,C-D...]
//                              moves the caption track onto the kept ranges of a trim
//                              and prints the new times
#include "tools/brimlark-dev/CommandGroups.h"

#include "app/core/StopAtQuit.h"
#include "app/transcripts/CaptionGeneration.h"
#include "app/transcripts/CaptionRemap.h"
#include "platform/foundation/TerminationCleanup.h"

#include <charconv>
#include <cmath>
#include <iostream>
#include <optional>

using namespace brimlark;

namespace {

void printCaptions(const std::vector<CaptionSegment>& segments) {
    for (const auto& segment : segments)
        std::cout << segment.startTime << "\t" << segment.endTime << "\t" << segment.text << "\n";
}

template <class E>
std::optional<E> rawValueOption(const std::map<std::string, std::string>& named, const char* name, E fallback) {
    const auto it = named.find(name);
    if (it == named.end()) return fallback;
    const auto value = captionFromRawValue<E>(it->second);
    if (!value) std::cerr << "brimlark-dev: \"" << it->second << "\" is not a " << (name + 2) << "\n";
    return value;
}

int generateCaptions(const std::string& recording, std::vector<std::string> arguments) {
    // The one option without a value; the others come in pairs.
    const bool force = std::erase(arguments, std::string("--force")) > 0;
    std::vector<char*> words;
    for (auto& word : arguments) words.push_back(word.data());
    const auto named = dev::options(static_cast<int>(words.size()), words.data(), 0);
    if (!named) return dev::usage();
    for (const auto& [name, value] : *named)
        if (name != "--preset" && name != "--position" && name != "--scale") return dev::usage();

    CaptionGenerationPipeline::Request request{.recordingPath = recording, .forceTranscription = force};
    const auto preset = rawValueOption(*named, "--preset", CaptionStylePreset::clean);
    const auto position = rawValueOption(*named, "--position", CaptionPosition::lowerThird);
    if (!preset || !position) return 2;
    request.preset = *preset;
    request.position = *position;
    if (const auto scale = named->find("--scale"); scale != named->end()) {
        const std::string& text = scale->second;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), request.fontScale);
        if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(request.fontScale)) {
            std::cerr << "brimlark-dev: \"" << text << "\" is not a size factor\n";
            return 2;
        }
    }

    // A signal stops the work as the application's quit does, so a transcription on the way ends its
    // encoder and its temporary audio goes; only then does the process end as the signal asks.
    TerminationStop quit;
    const std::stop_callback onQuit(quit.token(), [] { StopAtQuit::shared().stop(StopAtQuit::Kind::atOnce); });
    QObject receiver;
    std::optional<Outcome<CaptionTrack>> result;
    CaptionGenerationPipeline::generateTrack(request, &receiver,
                                             [&](Outcome<CaptionTrack> outcome) { result = std::move(outcome); });
    dev::waitUntil([&] { return result.has_value(); });
    quit.endIfSignalled();
    if (!result->succeeded()) {
        std::cerr << "brimlark-dev: " << CaptionGenerationPipeline::failureMessage(result->error()) << "\n";
        return 1;
    }
    const auto path = CaptionTrackStore::captionURL(recording);
    if (CaptionTrackStore::shared().track(recording) != result->get()) {
        std::cerr << "brimlark-dev: " << path.string() << " was not written\n";
        return 1;
    }
    std::cout << path.string() << "\n";
    printCaptions(result->get().segments);
    return 0;
}

// "A-B,C-D": each bound a number of seconds from 0, the upper not below the lower.
std::optional<std::vector<CaptionKeptRange>> keptRanges(const std::string& text) {
    std::vector<CaptionKeptRange> ranges;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = std::min(text.find(',', begin), text.size());
        const std::string piece = text.substr(begin, end - begin);
        const std::size_t dash = piece.find('-', 1);  // a leading minus is the lower bound's sign
        if (dash == std::string::npos) {
            std::cerr << "brimlark-dev: \"" << piece << "\" is not a range START-END\n";
            return std::nullopt;
        }
        const auto lower = dev::secondsFrom(piece.substr(0, dash), true);
        const auto upper = lower ? dev::secondsFrom(piece.substr(dash + 1), true) : std::nullopt;
        if (!lower || !upper) return std::nullopt;
        if (*upper < *lower) {
            std::cerr << "brimlark-dev: \"" << piece << "\" ends before it starts\n";
            return std::nullopt;
        }
        ranges.emplace_back(*lower, *upper);
        begin = end + 1;
    }
    return ranges;
}

int remapCaptions(const std::string& recording, const std::map<std::string, std::string>& named) {
    const auto keep = named.find("--keep");
    if (keep == named.end() || named.size() != 1) return dev::usage();
    const auto ranges = keptRanges(keep->second);
    if (!ranges) return 2;
    auto& store = CaptionTrackStore::shared();
    const auto track = store.track(recording);
    if (!track) {
        std::cerr << "brimlark-dev: no readable caption track at " << CaptionTrackStore::captionURL(recording).string()
                  << "\n";
        return 1;
    }
    const auto remapped = remappedCaptionTrack(*track, *ranges);
    store.save(remapped, recording);
    printCaptions(remapped.segments);
    return 0;
}

int runCaptions(int argc, char** argv) {
    if (argc < 4) return dev::usage();
    const std::string action = argv[2];
    if (action == "generate") return generateCaptions(argv[3], std::vector<std::string>(argv + 4, argv + argc));
    const auto named = dev::options(argc, argv, 4);
    if (!named) return dev::usage();
    if (action == "remap") return remapCaptions(argv[3], *named);
    return dev::usage();
}

const dev::CommandRegistrar captionsRegistrar({"captions",
                                       {"captions generate MOVIE [--preset P] [--position P] [--scale S] [--force]",
                                        "captions remap MOVIE --keep START-END[,START-END...]"},
                                       runCaptions});
} // namespace
