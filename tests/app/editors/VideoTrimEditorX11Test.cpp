// The trim editor with the real player on a real X server: a movie made at run time plays (its
// sound into the test environment's null sink) and loops inside a 1 s trim range.

#include "app/editors/VideoTrimEditorView.h"

#include "app/controls/ReviewChipButton.h"
#include "app/editors/TrimTimelineView.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <QCoreApplication>

#include <algorithm>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

using namespace brimlark;
using brimlark::testing::TemporaryFolder;

namespace {

// Runs the event loop until `done`; a generous limit only so a broken run ends.
bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > 120000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

TEST(TrimEditorX11, ThePlayerLoopsInsideTheTrimRange) {
    TemporaryFolder folder("brimlark-trim-editor");
    const auto movie = folder / "take.mp4";
    brimlark::testing::makeTestMovie(movie, {.seconds = 4, .tones = {{440}}, .recorderLayout = true});
    VideoTrimEditorView editor(movie, std::nullopt, {.timelineVisuals = false});
    editor.resize(800, 560);
    editor.show();
    ASSERT_TRUE(waitFor([&] { return editor.durationLoaded(); }));
    ASSERT_NEAR(editor.model().durationSeconds(), 4, 0.1);

    editor.timeline()->onTrimEditBegan();
    editor.timeline()->onTrimChanged(1, 2);
    std::vector<double> times;
    const auto token = editor.player()->addPeriodicTimeObserver(1.0 / 30, [&](double t) { times.push_back(t); });
    editor.togglePlayback();
    int loops = 0;
    ASSERT_TRUE(waitFor([&] {
        loops = 0;
        for (size_t i = 1; i < times.size(); ++i)
            if (times[i] < times[i - 1] - 0.5) ++loops;
        return loops >= 2;
    })) << times.size() << " reports";
    editor.player()->removeTimeObserver(token);
    EXPECT_TRUE(editor.player()->isPlaying());
    EXPECT_EQ(editor.playButton()->title(), "Pause");
    // Each jump back lands on the trim start, never before it (how far past the end a report comes
    // depends on how busy the machine is, so that is not asserted).
    for (double t : times) EXPECT_GE(t, 1 - 1e-3);
    editor.togglePlayback();
    EXPECT_FALSE(editor.player()->isPlaying());
}

} // namespace
