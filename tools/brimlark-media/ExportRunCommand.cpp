// brimlark-media export-run --capture capture.json --dest youtube,file [--web] [--out DIR]
//     exports a capture (its index form) to each destination in turn as the
//     export sheet does: the auto-zoomed copy once when zoom is on, framing with
//     the camera bubble, captions, and with --web the web pass over each movie.
//     Prints every stage and its progress in steps of 10 %, then the files
//     written and the summary ("All done · 2 files written", one line per
//     failure); the status is 1 when any destination failed. DIR defaults to the
//     capture's folder.
#include "ExportCommands.h"

#include "app/export/ExportRun.h"
#include "platform/foundation/AtomicFile.h"

#include <QEventLoop>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>

namespace brimlark::media_tool {

namespace {

int exportRunCommandUsage() {
    std::cerr << "usage: brimlark-media export-run --capture capture.json --dest DESTINATION[,DESTINATION...] [--web] "
                 "[--out DIR]\n";
    return 2;
}

// "youtube,file" in that order, each once; none when a name is unknown or repeated.
std::optional<std::vector<ExportDestination>> destinationList(const std::string& text) {
    std::vector<ExportDestination> list;
    size_t begin = 0;
    while (begin <= text.size()) {
        const size_t end = std::min(text.find(',', begin), text.size());
        const auto destination = exportDestinationFromRawValue(std::string_view(text).substr(begin, end - begin));
        if (!destination || std::find(list.begin(), list.end(), *destination) != list.end()) return std::nullopt;
        list.push_back(*destination);
        begin = end + 1;
    }
    return list;
}

} // namespace

int exportRunCommand(const std::vector<std::string>& words) {
    std::optional<std::string> capturePath, destinations, out;
    bool web = false;
    for (size_t i = 2; i < words.size(); ++i) {
        const std::string& word = words[i];
        std::optional<std::string>* slot = word == "--capture" ? &capturePath
                                           : word == "--dest"  ? &destinations
                                           : word == "--out"   ? &out
                                                               : nullptr;
        if (word == "--web" && !web) {
            web = true;
        } else if (slot && !*slot && i + 1 < words.size()) {
            *slot = words[++i];
        } else {
            return exportRunCommandUsage();
        }
    }
    if (!capturePath || !destinations) return exportRunCommandUsage();
    const auto list = destinationList(*destinations);
    if (!list) {
        std::cerr << "brimlark-media: \"" << *destinations
                  << "\" is not a list of youtube, tiktok, reels, x, linkedin, internalLink, file\n";
        return 2;
    }
    const auto capture = json::decode<Capture>(json::parseDocument(readFile(*capturePath)));
    const std::filesystem::path folder = out ? std::filesystem::path(*out) : std::filesystem::path(capture.path).parent_path();

    int shownTenth = -1;
    std::optional<ExportRunSummary> summary;
    QEventLoop loop;
    ExportRunCallbacks callbacks;
    callbacks.onStage = [&](const ExportRunStage& stage) {
        shownTenth = 0;
        std::cout << exportStatus(stage.label) << std::endl;
    };
    callbacks.onProgress = [&](const ExportRunStage& stage, double fraction) {
        if (!std::isfinite(fraction)) return;
        const int tenth = static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 10));
        if (tenth <= shownTenth) return;
        shownTenth = tenth;
        std::cout << exportStatus(stage.label, tenth / 10.0) << std::endl;
    };
    callbacks.onFinished = [&](const ExportRunSummary& done) {
        summary = done;
        loop.quit();
    };
    ExportRun::start({.capture = capture, .destinations = *list, .outputFolder = folder, .webOptimized = web},
                     std::move(callbacks));
    loop.exec();

    for (const ExportResult& result : summary->results)
        if (result.written()) std::cout << result.outputURL->string() << std::endl;
    std::cout << summary->status() << std::endl;
    for (const std::string& line : summary->failureLines()) std::cout << line << std::endl;
    return summary->failureLines().empty() ? 0 : 1;
}

} // namespace brimlark::media_tool
