// review-demo window: a recording of the capture index in its review window, every callback logged
// as one line on standard output.

#include "WindowDemo.h"

#include "ReviewCallbackLog.h"

#include "app/controls/Theme.h"
#include "app/core/CaptureIndexStore.h"
#include "app/core/SettingsStore.h"
#include "app/composition/CompositionPlayer.h"
#include "app/composition/PlayerView.h"
#include "app/core/FrameStyle.h"
#include "app/review/ReviewAIActions.h"
#include "app/review/ReviewReportCard.h"
#include "app/review/ReviewWindowController.h"
#include "app/shell/ShellLogic.h"
#include "app/core/SharedUtilities.h"
#include "app/transcripts/CaptionTrackStore.h"
#include "app/transcripts/OnDeviceTranscriber.h"
#include "app/transcripts/TranscriptStore.h"
#include "platform/foundation/AtomicFile.h"
#include "tools/gallery-support/SettleEvents.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

using namespace brimlark;

namespace {
// std::endl flushes after each line, so a reader on a pipe sees a callback when it happens and not
// at exit.
void say(const std::string& line) {
    std::cout << line << std::endl;
}

// Errors go to standard error, apart from the log on standard output. The result is the exit code,
// so a runner can write `return fail(...)`.
int fail(const std::string& message) {
    std::fprintf(stderr, "review-demo: %s\n", message.c_str());
    return 1;
}

// Runs the event loop until `done` says so or `milliseconds` passed; whether it did.
template <class Done>
bool settleUntil(Done done, int milliseconds) {
    // `done` is asked before any event is processed, so a condition that already holds costs no
    // wait. The limit is approximate: it is checked between rounds of event handling, and one slow
    // handler can overrun it.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Returns nothing on failure and puts the reason in `error`, which stays untouched on success.
// Reading and parsing are tried separately so the message tells an unreadable file from one with
// the wrong content.
std::optional<FrameStyle> readFrameStyle(const std::string& path, std::string& error) {
    std::string text;
    try {
        text = readFile(path);
    } catch (const std::exception& e) {
        error = "cannot read the frame style: " + std::string(e.what());
        return std::nullopt;
    }
    try {
        FrameStyle style = nlohmann::json::parse(text).get<FrameStyle>();
        // Asking for a style on the command line means showing it, even if the file has it
        // switched off.
        style.enabled = true;
        return style;
    } catch (const std::exception& e) {
        error = "the frame style " + path + " is not a frame style: " + e.what();
        return std::nullopt;
    }
}
} // namespace

// Names must match exactly. The bug report goes by the fixed name "bug-report" and its template id
// is not looked at; the other actions go by their template id. An unknown name gives nothing.
std::optional<ReviewReportKind> quickActionNamed(const std::string& name) {
    for (const ReviewQuickAction& action : reviewQuickActions()) {
        const bool bug = action.kind.which == ReviewReportKind::Case::bugReport;
        if (name == (bug ? "bug-report" : action.kind.templateId)) return action.kind;
    }
    return std::nullopt;
}

// With a path, the result is the index entry for it or else a capture made up from the file;
// without one, it is the newest recording. Failures are already reported here, so callers just
// return 1. A capture asked for by path can be of any kind, which is why the trim demo checks the
// kind itself.
std::optional<Capture> demoCapture(const std::optional<std::string>& path) {
    const SettingsStore settings;
    const CaptureIndexStore index(settings.userDataFolder());
    const std::vector<Capture> captures = index.load();
    std::optional<Capture> chosen;
    if (path) {
        if (path->empty()) {
            fail("--capture names no file");
            return std::nullopt;
        }
        // The index keeps absolute paths; a movie it does not know (one made by hand) is reviewed as the
        // smoke test reviews it.
        const std::string absolute = std::filesystem::absolute(*path).lexically_normal().string();
        // The comparison is by text: run in /r, `clips/../a.mp4` becomes `/r/a.mp4` and matches
        // that entry. Symbolic links are not resolved. An indexed capture is returned without
        // checking that its file exists.
        const auto found =
            std::find_if(captures.begin(), captures.end(), [&](const Capture& c) { return c.path == absolute; });
        if (found != captures.end()) return *found;
        std::error_code error;
        if (!std::filesystem::is_regular_file(absolute, error)) {
            fail("no movie at " + absolute + " (and the capture index " + index.url().string() + " does not know it)");
            return std::nullopt;
        }
        // A size that cannot be read counts as 0 and does not stop the demo; on failure the call
        // returns no usable number, hence the check of `error`.
        const auto size = std::filesystem::file_size(absolute, error);
        return reviewSmokeCapture(absolute, MovieFileAttributes{.size = error ? 0 : static_cast<std::int64_t>(size)},
                                  settings.settings().defaultUploadTarget, std::chrono::system_clock::now());
    }
    // The comparison is strict, so of two recordings with the same time the one earlier in the
    // index stays.
    for (const Capture& capture : captures)
        if (capture.kind == CaptureKind::recording && (!chosen || capture.createdAt > chosen->createdAt))
            chosen = capture;
    if (!chosen)
        fail("the capture index (" + index.url().string() +
             ") holds no recording; make one with: brimlark-dev record --seconds 5");
    return chosen;
}

// Transcribes a recording, saves the document and shows it in the window. The callback holds
// copies of the path and locale because it can run after this function has returned.
void transcribeForReviewWindow(const std::string& recordingPath, QObject* guard) {
    const std::string locale = currentLocaleIdentifier();
    OnDeviceTranscriber::transcribeJSON(recordingPath, locale, guard, [recordingPath, locale](Outcome<std::string> result) {
        TranscriptDocument document;
        // An exception here still gives a document, a failure record with a readable message, so
        // the steps below save and show a failure the same way as a transcript.
        try {
            document = TranscriptDocument::fromProviderJSON(result.get(), recordingPath, TranscriptSource::onDevice,
                                                            "apple", "apple-speech-on-device", locale);
        } catch (const std::exception& error) {
            document = TranscriptDocument::failureRecord(recordingPath, TranscriptSource::onDevice, locale,
                                                         userFacingError(error));
        }
        // A failed save is only reported; the window still gets the transcript for this session.
        try {
            TranscriptStore::shared().save(document, recordingPath);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "review-demo: the transcript was not saved: %s\n", error.what());
        }
        // The window is looked up by path when the result arrives, not captured at the start,
        // because it may have been closed meanwhile; then there is nothing to update.
        if (ReviewWindowController* window = ReviewWindowController::openWindow(recordingPath))
            window->setTranscript(document);
    });
}

// Prepares the capture, wires the callbacks, presents the window and applies the options. Without
// a PNG path it then runs as a normal application. With one it waits for the player, the AI
// actions and the scrolling in turn, grabs the window and closes it. A wait that times out prints
// a line and the picture is taken anyway.
int runWindowDemo(const WindowDemoOptions& options) {
    std::optional<Capture> chosen = demoCapture(options.capturePath);
    if (!chosen) return 1;
    if (options.visibility) chosen->shareVisibility = *options.visibility;
    if (options.frameStylePath) {
        std::string error;
        const auto style = readFrameStyle(*options.frameStylePath, error);
        if (!style) return fail(error);
        // A capture may carry no recording options, and the style needs some to sit in. Only this
        // copy of the capture changes here.
        if (!chosen->recordingOptions) chosen->recordingOptions = RecordingOptions{};
        chosen->recordingOptions->frameStyle = *style;
    }

    say("review " + chosen->path);
    ReviewWindowController::Callbacks callbacks =
        loggingReviewCallbacks([](const std::string& line) { say("callback " + line); });
    // The logging callback is kept and called first by its replacement, so the log line comes
    // before the transcription starts.
    const auto logAITranscript = callbacks.onAITranscript;
    callbacks.onAITranscript = [logAITranscript, path = chosen->path](QWidget* anchor) {
        logAITranscript(anchor);
        transcribeForReviewWindow(path, QCoreApplication::instance());
    };
    // The application's answer to an AI action: the request through the cloud client with the
    // stored session, the state back into the card.
    const auto logRunAction = callbacks.onRunAction;
    // The capture is copied at this point, so it carries the visibility and frame style set above.
    callbacks.onRunAction = [logRunAction, capture = *chosen](const ReviewReportKind& kind, const std::string& transcript,
                                                              std::function<void(const ReviewReportState&)> completion) {
        // The empty completion is fine because the logger never calls it; the real one goes to the
        // request below, which prints each state before passing it to the card.
        logRunAction(kind, transcript, {});
        runReviewAIAction(capture, kind, transcript,
                          [kind, completion = std::move(completion)](const ReviewReportState& state) {
                              say("result " + kind.displayTitle() + ": " + reportStatusLine(kind, state).toStdString());
                              completion(state);
                          },
                          QCoreApplication::instance());
    };
    ReviewWindowController& controller = ReviewWindowController::present(*chosen, {}, std::move(callbacks));
    for (const ReviewReportKind& kind : options.runActions) controller.runQuickAction(kind);
    controller.setCaptionTrack(CaptionTrackStore::shared().track(chosen->path));
    if (options.shareUrl) controller.showShareLink(*options.shareUrl);
    if (options.tab) controller.selectTab(*options.tab);
    PlayerBackend* player = controller.player();
    // Seeking comes before playing so that playback starts at the asked time and not at the
    // beginning. The controller may have no player, hence the check here and below.
    if (options.playAt && player) {
        player->seek(*options.playAt);
        player->play();
    }
    // Interactive use ends here, with the exit code of the event loop; everything below serves the
    // picture.
    if (!options.pngPath) return QApplication::exec();

    settleEvents(500);  // the divider is placed on the next turn; the tab buttons' looks ease in
    if (player) {
        // Null for any other player backend. The wait for a picture can then end only through an
        // error or its time limit.
        auto* real = qobject_cast<CompositionPlayer*>(player);
        const double at = options.playAt.value_or(0);
        // The framed preview replaces the plain recording once it is built; the picture waits for it.
        if (options.frameStylePath &&
            !settleUntil([&] { return player->currentItem() && player->currentItem()->composition; }, 15000))
            say("the framed preview did not come");
        // An error ends the wait at once instead of using up the 15 seconds. The 0.05 s margin
        // allows for a picture slightly before the asked time: with `playAt` 3, one at 2.95 s
        // counts.
        if (!settleUntil([&] { return !player->errorText().isEmpty() ||
                                      (real && real->shownSeconds() && *real->shownSeconds() >= at - 0.05); },
                         15000))
            say("no picture was shown");
        if (!player->errorText().isEmpty()) say("player: " + player->errorText().toStdString());
        settleEvents(300);
        say("player at " + std::to_string(player->currentTime()) + " s, " +
            (player->isPlaying() ? "playing" : "paused"));
    }
    // Waits up to two minutes until no card is loading. The cards are fetched anew on each check,
    // so ones that appear or change meanwhile are seen.
    if (!options.runActions.empty() &&
        !settleUntil([&] {
            const auto cards = controller.resultCards();
            return std::none_of(cards.begin(), cards.end(), [](const ReviewReportCard* card) {
                return card->state().which == ReviewReportState::Case::loading;
            });
        }, 120000))
        say("an AI action did not finish");
    // The cards in view, when there are any.
    if (const auto cards = controller.resultCards(); !cards.isEmpty()) {
        // Lets the layout settle first, since the scroll position below is computed from where the
        // cards stand.
        settleEvents(200);
        // Climbs from the first card through its parents and stops at the nearest scroll area
        // around it.
        for (QWidget* view = cards.front(); view; view = view->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(view)) {
                // The "Tools" section at the top, the cards below its "AI actions" row.
                const int top = controller.resultsStack()->mapTo(scroll->widget(), QPoint()).y();
                // Leaves 96 pixels above the cards: a top of 500 scrolls to 404. A top of 40 gives
                // -56, which the scroll bar clamps to 0.
                scroll->verticalScrollBar()->setValue(top - 96);
                break;
            }
        settleEvents(200);
    }
    // An explicit scroll position comes after the automatic one, so it wins where both move the
    // same area.
    if (options.scroll)
        if (auto* scroll = controller.actionsPane()->findChild<QScrollArea*>()) {
            scroll->verticalScrollBar()->setValue(*options.scroll);
            settleEvents(100);
        }
    QWidget* window = controller.window();
    // The format is named outright, so the picture is a PNG whatever the file's extension.
    if (!window->grab().save(QString::fromStdString(*options.pngPath), "PNG"))
        return fail("cannot write " + *options.pngPath + "; check that its folder exists and is writable");
    controller.close();
    // Deferred deletions are normally carried out by a running event loop, and none runs again
    // from here, so they are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the window goes before the application
    return 0;
}

// Plays one movie in a bare view and reports timing and picture counts. The run ends at the first
// of three things: the time limit, an error, or playback stopping. `player` is declared before
// `view`, so the view that points to it is destroyed first.
int runPlayDemo(const PlayDemoOptions& options) {
    CompositionPlayer player;
    PlayerView view(&player);
    view.setWindowTitle("Brimlark player");
    view.resize(options.width, options.height);
    view.show();
    player.replaceCurrentItem(PlayerItem::forFile(options.moviePath));
    player.play();
    QElapsedTimer clock;
    clock.start();
    // Seconds become whole milliseconds, so 2.5 gives 2500. The timer is the upper limit; a
    // shorter movie ends the run through the connection below.
    QTimer::singleShot(static_cast<int>(std::lround(options.seconds * 1000)), &view, [] { QApplication::quit(); });
    // A player that is still loading is not playing either, so `isReady` is needed to keep that
    // phase from being taken for the end.
    QObject::connect(&player, &PlayerBackend::stateChanged, &view, [&player] {
        if (!player.errorText().isEmpty() || (player.isReady() && !player.isPlaying())) QApplication::quit();
    });
    QApplication::exec();
    // Checked before the picture is written, so a failed playback leaves no PNG behind.
    if (!player.errorText().isEmpty()) return fail(player.errorText().toStdString());
    if (!options.pngPath.empty()) {
        QCoreApplication::processEvents();  // the view shows the end state
        if (!view.grab().save(QString::fromStdString(options.pngPath), "PNG")) return fail("cannot write " + options.pngPath);
    }
    // The first figure is wall time since playback was requested, loading included; the second is
    // the position in the movie. The two can differ, for example when loading is slow.
    say("played " + std::to_string(clock.elapsed() / 1000.0) + " s to " + std::to_string(player.currentTime()) +
        " s; pictures shown " + std::to_string(player.framesShown()) + ", dropped " +
        std::to_string(player.framesDropped()) + "; clock: " + (player.soundIsClock() ? "sound" : "wall"));
    return 0;
}
