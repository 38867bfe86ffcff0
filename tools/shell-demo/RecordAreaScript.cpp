/*
 * Plays a user's recording session against the running application and reports the movie it
 * produced. Both entry points take an item from the status menu, move and click a simulated
 * pointer, and poll with waitUntil, which serves the event loop so that the windows can react on
 * this same thread. Each click comes after a wait for the state it depends on, because an early
 * one would land where its target is not yet ready. The number of recents is noted before the
 * start and compared after the stop, and the result carries either the movie's path, a failure
 * text, or both.
 */
#include "RecordAreaScript.h"

#include "app/capture-setup/RecordingConfigSidebar.h"
#include "app/capture-setup/RecordingConfigWebcamPreview.h"
#include "app/capture-setup/RecordingConfigWindow.h"
#include "app/capture-setup/SelectionOverlayView.h"
#include "app/controls/BrimlarkToggle.h"
#include "app/capture-setup/WindowPickerWindow.h"
#include "app/recording-surfaces/FloatingSurface.h"
#include "app/recording-surfaces/RecordingHUD.h"
#include "app/shell/RecordingFlow.h"

#include "support/FakeInput.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>

namespace brimlark {

// The condition is tested before the clock, so one that already holds returns true without serving
// an event. A condition that is constantly false turns this into a pause that keeps the windows
// alive.
bool waitUntil(const std::function<bool()>& condition, int seconds) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        // Checked between batches of events, so a slow handler can stretch the wait past its
        // limit. The LL makes the product 64 bits wide, beyond the reach of int overflow.
        if (clock.elapsed() > seconds * 1000LL) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

namespace {

// Runs the event loop for a recording's length.
void keepRecording(int seconds) {
    QEventLoop loop;
    // The timer can only fire once exec serves events. A plain sleep would leave the HUD and the
    // other windows on this thread frozen for the whole recording.
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
}

// Screen coordinates, as the simulated pointer needs them: a 100 by 40 widget whose corner is at
// 300,200 gives 349,219. Measure just before the click, since the widget may have moved or changed
// size.
QPoint centreOf(QWidget* widget) { return widget->mapToGlobal(widget->rect().center()); }

// Waits for the stopped recording to be saved and finds it in the capture index (with `source`
// when given); false with the failure in `result` otherwise.
bool waitForSavedRecording(CaptureManager& manager, std::size_t recentsBefore, std::optional<std::string> source,
                           int timeLimitSeconds, RecordAreaResult& result) {
    // `recentsBefore` has to be counted before the recording starts: with 4 recents then, at least
    // 5 are needed now. The other two tests hold the wait until finalizing is over and no
    // recording is active.
    if (!waitUntil([&] {
            return manager.recentCaptures().size() > recentsBefore && !manager.isFinalizingRecording() &&
                   !manager.activeRecording();
        }, timeLimitSeconds)) {
        result.failure = "the recording was not saved";
        return false;
    }
    QCoreApplication::processEvents();
    const Capture& newest = manager.recentCaptures().front();
    // The path is taken from the loaded index and not from the recents, so success means that the
    // index holds the recording too. An entry with another kind, or with a source other than the
    // one asked for, does not count.
    for (const Capture& indexed : manager.captureIndex().load()) {
        if (indexed.path == newest.path && indexed.kind == CaptureKind::recording && (!source || indexed.source == *source))
            result.moviePath = indexed.path;
    }
    if (!result.moviePath) result.failure = "the new recording is not in the capture index";
    return result.moviePath.has_value();
}

} // namespace

bool parseDrag(const std::string& text, RecordAreaScript& script) {
    // The whole text has to match, so signs, spaces and trailing characters are refused and
    // `script` stays as it was. Five digits cap a number at 99999, which stoi can always hold.
    // "100,100:740,460" is a drag from 100,100 to 740,460.
    static const std::regex shape(R"((\d{1,5}),(\d{1,5}):(\d{1,5}),(\d{1,5}))");
    std::smatch match;
    if (!std::regex_match(text, match, shape)) return false;
    script.fromX = std::stoi(match[1]);
    script.fromY = std::stoi(match[2]);
    script.toX = std::stoi(match[3]);
    script.toY = std::stoi(match[4]);
    return true;
}

RecordAreaResult recordAreaThroughMenu(BrimlarkApp& app, const RecordAreaScript& script) {
    RecordAreaResult result;
    // Returns a copy of the result as it stands, so a movie path found earlier survives next to
    // the failure text.
    const auto fail = [&](std::string why) {
        result.failure = std::move(why);
        return result;
    };
    // Held in a local because the item found in it is only a pointer, which is read again when the
    // action is performed.
    const auto menu = app.buildStatusMenu();
    const MenuItem* area = findMenuItem(menu, "Area");
    if (!area || !area->enabled) return fail("the menu has no enabled Record → Area item");
    const std::size_t recentsBefore = app.captureManager()->recentCaptures().size();

    testing::FakeInput input;
    // The overlay opens on the screen under the pointer.
    input.moveTo(script.fromX, script.fromY);
    app.perform(area->action, area->represented);
    SelectionOverlayController& overlay = *app.selectionOverlay();
    // Both are needed: the drag goes to the overlay, and the click that starts the recording goes
    // to the HUD.
    if (!waitUntil([&] { return overlay.window() && overlay.window()->isVisible() && RecordingHUD::shared; },
                   script.timeLimitSeconds))
        return fail("the overlay and the idle HUD did not open");
    QCoreApplication::processEvents();

    input.button(1, true);
    // The drag passes through its midpoint, so the overlay can see movement under the held button
    // before the final position.
    input.moveTo((script.fromX + script.toX) / 2, (script.fromY + script.toY) / 2);
    input.moveTo(script.toX, script.toY);
    // The absolute value lets a drag to the left count as well. With the default script it is 640,
    // while the midpoint gives only 320, so the wait below cannot end on the halfway selection and
    // the button stays down until the last move has arrived.
    const double width = std::abs(script.toX - script.fromX);
    if (!waitUntil([&] {
            const auto* view = overlay.view();
            const auto selection = view ? view->model().currentSelection() : std::nullopt;
            return selection && selection->width == width;
        }, script.timeLimitSeconds))
        return fail("the drag did not reach the overlay");
    input.button(1, false);
    // The release is handled by later events, so a usable selection alone is not enough: the
    // rubber band must have ended before the HUD is clicked.
    if (!waitUntil([&] { return overlay.hasUsableSelection() && !overlay.view()->model().isRubberBanding(); },
                   script.timeLimitSeconds))
        return fail("the selection did not settle");

    // The HUD's record button commits the selection; the countdown runs; the recorder starts.
    RecordingHUD* hud = RecordingHUD::shared.get();
    // The same button starts the recording while the HUD is idle and stops it later, hence
    // stopButton here.
    const QPoint record = centreOf(hud->bar()->stopButton());
    input.moveTo(record.x(), record.y());
    input.click(1);
    if (!waitUntil([] { return RecordingHUD::shared && RecordingHUD::shared->mode() == RecordingHUDMode::recording; },
                   script.timeLimitSeconds))
        return fail("the recording did not start");
    // Runs to its end before the timed wait begins, so the time it takes adds to the recording's
    // length.
    if (script.whileRecording) script.whileRecording();
    keepRecording(script.seconds);
    // Taken at the end of the recording time but before the Stop click, while the HUD still shows
    // the recording.
    if (!script.hudPicture.isEmpty() && RecordingHUD::shared) {
        RecordingHUD::shared->window()->grab().save(script.hudPicture);
    }

    // Fetched again because the event loop has run since the first lookup and the HUD may have
    // been replaced or closed; the old pointer could dangle. The button's place is measured anew
    // for the same reason.
    hud = RecordingHUD::shared.get();
    if (!hud) return fail("the HUD went away while recording");
    const QPoint stop = centreOf(hud->bar()->stopButton());
    input.moveTo(stop.x(), stop.y());
    input.click(1);
    CaptureManager& manager = *app.captureManager();
    // A quick stop may already have cleared the active recording, so its absence counts as success
    // just like a stop that was requested.
    const bool clickStopped = waitUntil([&] {
        const auto& active = manager.activeRecording();
        return !active || active->stopRequested;
    }, script.timeLimitSeconds);
    if (!clickStopped) manager.stopRecording("menu");
    if (!waitForSavedRecording(manager, recentsBefore, std::nullopt, script.timeLimitSeconds, result)) return result;
    result.hudGone = !RecordingHUD::shared;
    // The movie has been saved by now, so this result holds both its path and the failure.
    if (!clickStopped) return fail("the HUD's Stop click did not stop the recording; it was stopped from the menu");
    return result;
}

RecordAreaResult recordWindowThroughMenu(BrimlarkApp& app, const RecordWindowScript& script) {
    RecordAreaResult result;
    const auto fail = [&](std::string why) {
        result.failure = std::move(why);
        return result;
    };
    const auto menu = app.buildStatusMenu();
    const MenuItem* window = findMenuItem(menu, "Window");
    if (!window || !window->enabled) return fail("the menu has no enabled Record → Window item");
    CaptureManager& manager = *app.captureManager();
    const std::size_t recentsBefore = manager.recentCaptures().size();
    app.perform(window->action, window->represented);
    // The picker is looked up on each poll because it may not exist yet. One card with a
    // placeholder keeps the wait going, and so does an empty list: with no window to offer, this
    // ends in the failure below.
    const auto cardsFilled = [] {
        WindowPickerWindow* picker = WindowPickerWindow::shared();
        if (!picker || !picker->isVisible() || picker->entries().empty()) return false;
        for (int i = 0; i < int(picker->entries().size()); ++i)
            if (picker->card(i)->showsPlaceholder()) return false;
        return true;
    };
    if (!waitUntil(cardsFilled, script.timeLimitSeconds)) return fail("the picker did not show thumbnails of windows");
    WindowPickerWindow* picker = WindowPickerWindow::shared();
    QCoreApplication::processEvents();
    if (!script.pickerPicture.isEmpty()) picker->grab().save(script.pickerPicture);

    testing::FakeInput input;
    const QPoint card = centreOf(picker->card(0));
    input.moveTo(card.x(), card.y());
    input.click(1);

    // Being visible is not enough; the preview must have been rendered at least once, or the
    // picture and the Start click would come too early.
    const auto configShown = [] {
        RecordingConfigWindow* config = RecordingConfigWindow::shared();
        return config && config->isVisible() && config->shownRenders() > 0;
    };
    if (!waitUntil(configShown, script.timeLimitSeconds)) return fail("the configuration window did not show its preview");
    RecordingConfigWindow* config = RecordingConfigWindow::shared();
    // Read before the click. Without a camera the switch is still clicked, but the bubble is not
    // waited for, since it would never settle.
    const bool cameraOffered = config->sidebar()->webcamSwitch()->isEnabled();
    if (script.webcam) {
        const QPoint toggle = centreOf(config->sidebar()->webcamSwitch());
        input.moveTo(toggle.x(), toggle.y());
        input.click(1);
        if (cameraOffered) {
            // The camera's picture, or the placeholder for good (access refused, a camera that never starts).
            const auto bubbleSettled = [] {
                RecordingConfigWindow* open = RecordingConfigWindow::shared();
                RecordingConfigWebcamPreview* bubble = open ? open->webcamOverlay() : nullptr;
                // A placeholder with a device ID still set means the camera may yet deliver, so
                // the wait goes on; only a placeholder without one is final.
                return bubble && bubble->isVisible() &&
                       (!bubble->picture().isNull() || (bubble->isShowingPlaceholder() && !bubble->currentDeviceID()));
            };
            if (!waitUntil(bubbleSettled, script.timeLimitSeconds)) return fail("the camera bubble did not settle");
        }
        // The picture shows the switch where it comes to rest, not halfway through its slide.
        if (!waitUntil([config] { return !config->sidebar()->webcamSwitch()->isAnimating(); }, script.timeLimitSeconds))
            return fail("the Webcam switch did not settle");
    }
    QCoreApplication::processEvents();
    if (!script.configPicture.isEmpty()) config->grab().save(script.configPicture);
    const QPoint start = centreOf(config->startButton());
    input.moveTo(start.x(), start.y());
    input.click(1);
    // A recording can be active while it is still being prepared. Waiting for both keeps the
    // preparation out of the `seconds` counted next.
    if (!waitUntil([&] { return manager.activeRecording() && !manager.isPreparingRecording(); },
                   script.timeLimitSeconds))
        return fail("the recording did not start");
    keepRecording(script.seconds);
    // Stopped through the manager and not by a click, so there is no missed click to handle here,
    // and `hudGone` keeps its default.
    manager.stopRecording("hud");
    // The returned bool can be dropped because `result` already holds the path or the reason for
    // the failure.
    waitForSavedRecording(manager, recentsBefore, "window", script.timeLimitSeconds, result);
    return result;
}

} // namespace brimlark
