// shell-demo post-capture MOVIE [--action view|upload|share-settings|done] [--intent RAW] [--png FILE]
// The application routes MOVIE as a finished recording (markers, analysis, the recording-complete
// card), then the card's action runs as its button would. Prints alerts, links opened, the
// clipboard and the capture's upload fields. --png pictures the card: after the upload has ended
// for "upload" (the card stays), before the action for the others (they close it).
#include "CompleteCardPicture.h"
#include "PostCaptureCommands.h"
#include "PostCaptureDemo.h"

#include "app/capture/CaptureManager.h"
#include "app/recording-surfaces/RecordingCompleteCard.h"
#include "app/shell/PostCaptureWorkflow.h"

#include <iostream>
#include <map>

namespace {

using brimlark::RecordingCompleteCard;

// Returns 2 so that a parsing branch can print the usage and leave in one statement; a run that
// fails after parsing returns 1 instead.
int postCaptureCommandUsage() {
    std::cerr << "usage: shell-demo post-capture MOVIE [--action view|upload|share-settings|done] [--intent RAW] "
                 "[--png FILE]\n";
    return 2;
}

} // namespace

// arguments[2] is the movie and the options start at index 3. Everything typed is checked before
// the application starts, so a mistyped option launches nothing and adds no entry to the recents.
int postCaptureCommand(const QStringList& arguments) {
    if (arguments.size() < 3) return postCaptureCommandUsage();
    const std::string movie = arguments[2].toStdString();
    std::string action;
    std::optional<brimlark::RecordingIntent> intent;
    QString png;
    for (int i = 3; i < arguments.size(); ++i) {
        // An option in last place has no value and falls through to the usage: "post-capture
        // take.mp4 --png" gives 4 arguments, --png sits at i = 3, and 4 < 4 is false.
        const bool hasValue = i + 1 < arguments.size();
        if (arguments[i] == "--action" && hasValue) {
            action = arguments[++i].toStdString();
        } else if (arguments[i] == "--intent" && hasValue) {
            intent = brimlark::recordingIntentFromRawValue(arguments[++i].toStdString());
            if (!intent) return postCaptureCommandUsage();
        } else if (arguments[i] == "--png" && hasValue) {
            png = arguments[++i];
        } else {
            return postCaptureCommandUsage();
        }
    }
    // One table both validates the action's name and holds the card method to run, so the
    // `at(action)` further down cannot miss.
    const std::map<std::string, void (RecordingCompleteCard::*)()> cardActions{
        {"view", &RecordingCompleteCard::viewRecording},
        {"upload", &RecordingCompleteCard::upload},
        {"share-settings", &RecordingCompleteCard::openShareSettings},
        {"done", &RecordingCompleteCard::done}};
    if (!action.empty() && !cardActions.count(action)) return postCaptureCommandUsage();

    brimlark::demo::DemoApplication demo;
    brimlark::Capture capture;
    try {
        // Throws when there is no such file; the message then goes to the error output and nothing
        // is routed.
        capture = brimlark::demo::recentCaptureOfMovie(demo.captures(), movie);
    } catch (const std::exception& error) {
        std::cerr << "shell-demo: " << error.what() << "\n";
        return 1;
    }
    demo.workflow().routeFinishedRecordingIntoWorkspace(capture, intent);
    std::cout << "routed " << capture.path << std::endl;
    brimlark::demo::printCapture(demo, capture.path);
    // Answers 0 when no picture was asked for, so both callers can treat that as success.
    const auto picture = [&]() -> int {
        if (png.isEmpty()) return 0;
        const std::string failure = brimlark::saveCompleteCardPicture(png, 60);
        if (!failure.empty()) {
            std::cerr << "shell-demo: " << failure << "\n";
            return 1;
        }
        std::cout << "card pictured: " << png.toStdString() << std::endl;
        return 0;
    };
    // An empty action passes here too, so a run that only routes the movie still gets its picture.
    if (action != "upload" && picture() != 0) return 1;
    if (action.empty()) return 0;
    RecordingCompleteCard* card = RecordingCompleteCard::shared();
    if (!card) {
        std::cerr << "shell-demo: no recording-complete card is on screen\n";
        return 1;
    }
    // Routing may already have raised alerts, so only a rise above this count belongs to the
    // action: with one alert shown before, the wait ends at the second.
    const int alertsBefore = demo.prompts.shown;
    (card->*cardActions.at(action))();
    if (action == "upload") {
        // The upload has ended once a new alert shows, or once the stored copy has left
        // "uploading" and no running upload is left for the path. The copy is looked up on each
        // poll because `capture` was copied before the upload began.
        const bool ended = brimlark::waitUntil([&] {
            const auto latest = demo.workflow().latestCopy(capture.path);
            return demo.prompts.shown > alertsBefore ||
                   (latest && latest->uploadStatus != "uploading" && !brimlark::RunningUploads::isRunning(capture.path));
        }, brimlark::demo::kActionTimeLimitSeconds);
        if (!ended) std::cerr << "shell-demo: the upload did not end in time\n";
    } else if (action == "share-settings") {
        brimlark::waitUntil([&] { return demo.prompts.shown > alertsBefore || demo.opener.opened > 0; },
                           brimlark::demo::kActionTimeLimitSeconds);
    }
    // "view" and "done" have no wait of their own above; this gives the events and worker tasks
    // they queued a turn before the fields are printed.
    brimlark::demo::settle();
    brimlark::demo::printCapture(demo, capture.path);
    return action == "upload" ? picture() : 0;
}
