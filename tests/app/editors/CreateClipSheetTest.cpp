// The create-clip sheet offscreen on the fake player, writing real clips of small movies made at
// run time: the panes and their keys, the one callback after the sheet has gone, the preview's
// toggle and loop, the range from the timeline, a failed export's way back that says why, and a
// clip to the end of a recording whose sound outlasts its pictures.

#include "app/editors/CreateClipSheet.h"

#include "app/composition/FakePlayerBackend.h"
#include "app/core/WorkerPool.h"
#include "platform/desktop/FileOpener.h"
#include "platform/media/MovieProbe.h"
#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <string>
#include <vector>

using namespace brimlark;
using brimlark::testing::TemporaryFolder;
using Pane = CreateClipSheet::Pane;

namespace {

QImage filled(Qt::GlobalColor color) {
    QImage image(64, 36, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Runs the event loop until `done` holds; false if it never does (a guard against a hang, not a
// measure of speed).
bool settle(const std::function<bool()>& done) {
    return brimlark::testing::waitFor([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }, std::chrono::seconds(120));
}

// A sheet on "Demo.mp4" (a real movie at least as long as the duration the test says, so a clip
// of any range the sheet offers can be made) over a parent window, on the fake player, with that
// duration and a midpoint picture per request (red, then green, blue …).
struct Sheet {
    explicit Sheet(double duration = 2, bool withParent = true) {
        movie = folder / "Demo.mp4";
        brimlark::testing::makeTestMovie(
            movie, {.seconds = std::max(2.0, std::ceil(duration)), .width = 160, .height = 90, .tones = {{440}}});
        services.loadDuration = [duration](const std::filesystem::path&, Guard, std::function<void(double)> done) {
            done(duration);
        };
        open(duration, withParent);
    }
    // On "Demo.mp4" made as `flashes`, its length read from the file as the application reads it.
    explicit Sheet(const brimlark::testing::FlashMovie& flashes) {
        movie = folder / "Demo.mp4";
        brimlark::testing::makeFlashMovie(movie, flashes);
        open(12, true);
        settle([&] { return sheet->assetDuration() > 0; });
    }
    void open(double duration, bool withParent) {
        if (withParent) parent->show();
        services.makePlayer = [this, duration] {
            auto made = std::make_unique<FakePlayerBackend>();
            made->setDuration(duration);
            player = made.get();
            return made;
        };
        services.midpointFrame = [this](const std::filesystem::path&, double seconds, Guard,
                                        std::function<void(std::optional<QImage>)> done) {
            midpoints.push_back(seconds);
            static const Qt::GlobalColor colors[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
            done(filled(colors[(midpoints.size() - 1) % 4]));
        };
        services.thumbnails = [](const std::filesystem::path&, const std::vector<double>&, double, QSize,
                                 const std::function<void(std::size_t, std::optional<QImage>)>&) {};
        services.fileOpener = &opener;
        services.exportPool = &pool;
        Capture capture;
        capture.path = movie.string();
        sheet = CreateClipSheet::present(withParent ? parent.get() : nullptr, capture, callbacks(), services);
    }
    ~Sheet() {
        calls.clear();
        delete sheet.data();
        pool.waitForDone();
    }

    CreateClipSheet::Callbacks callbacks() {
        auto note = [this](std::string what) {
            calls.push_back(what + (sheet && sheet->isVisible() ? " while shown" : ""));
        };
        return {.onShareClip = [=](const std::filesystem::path& clip) { note("share " + clip.filename().string()); },
                .onCopyLink = [=](const std::filesystem::path& clip) { note("copy " + clip.filename().string()); },
                .onViewClip =
                    [=, this](const std::filesystem::path& clip) {
                        note("view " + clip.filename().string() + " opened " + std::to_string(opener.opened.size()));
                    },
                .onBackToRecording = [=] { note("back"); },
                .onCancel = [=] { note("cancel"); },
                .onClipWritten = [this](const std::filesystem::path& clip) { written.push_back(clip); }};
    }

    void key(int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(sheet, &press);
    }
    void click(const QString& title) {
        QPushButton* button = sheet->button(title);
        ASSERT_TRUE(button) << title.toStdString();
        button->click();
    }
    // Where `seconds` lies on the Trim pane's timeline.
    QPoint at(double seconds) const {
        return QPoint(int(std::lround(sheet->timeline()->model().xForSeconds(seconds))), 28);
    }
    // Drags on the Trim pane's timeline from `from` to `to` seconds: a handle, when one is there.
    void drag(double from, double to) {
        QCoreApplication::processEvents();  // the pane laid out
        ClipTimelineView* timeline = sheet->timeline();
        ASSERT_GT(timeline->width(), 300);
        QTest::mousePress(timeline, Qt::LeftButton, {}, at(from));
        QTest::mouseMove(timeline, at(to));
        QTest::mouseRelease(timeline, Qt::LeftButton, {}, at(to));
    }
    // Trim → Details → Creating → Ready, writing the clip of the current range.
    void createClip() {
        click("Create clip");
        click("Create clip");
        ASSERT_TRUE(settle([&] { return sheet->pane() != Pane::creating; }));
        ASSERT_EQ(sheet->pane(), Pane::ready);
    }

    TemporaryFolder folder{"brimlark-clip-sheet"};
    std::filesystem::path movie;
    std::unique_ptr<QWidget> parent = std::make_unique<QWidget>();
    WorkerPool pool{1};
    platform::FakeFileOpener opener;
    CreateClipSheetServices services;
    FakePlayerBackend* player = nullptr;
    std::vector<double> midpoints;
    std::vector<std::string> calls;
    std::vector<std::filesystem::path> written;  // told before the ready pane shows
    QPointer<CreateClipSheet> sheet;
};

TEST(CreateClipSheet, OpensOnTrimWithTheWholeRecordingAndTheDefaultTitle) {
    struct Case {
        double duration;
        const char* start;
        const char* end;
        const char* length;
    };
    for (const Case& c : {Case{12.34, "Start 00:00.0", "End 00:12.3", "Duration 00:12.3"},
                          Case{0, "Start 00:00.0", "End 00:00.0", "Duration 00:00.0"},  // length unreadable
                          Case{std::nan(""), "Start 00:00.0", "End 00:00.0", "Duration 00:00.0"}}) {
        Sheet s(c.duration);
        EXPECT_EQ(s.sheet->pane(), Pane::trim);
        EXPECT_EQ(s.sheet->size(), QSize(620, 600));
        EXPECT_TRUE(s.sheet->isModal());
        EXPECT_EQ(s.sheet->windowModality(), Qt::WindowModal);
        EXPECT_EQ(s.sheet->clipTitle(), "Demo clip");
        EXPECT_EQ(s.sheet->startLabel()->text(), c.start) << c.duration;
        EXPECT_EQ(s.sheet->endLabel()->text(), c.end) << c.duration;
        EXPECT_EQ(s.sheet->durationLabel()->text(), c.length) << c.duration;
        EXPECT_EQ(s.player->observerCount(), c.duration > 0 ? 1u : 0u) << "no observer without a length";
        EXPECT_EQ(s.sheet->timeline()->model().duration(), c.duration > 0 ? c.duration : 0);
    }
}

// Escape, Return and the window's close on each pane: where the sheet goes, and what it reports.
TEST(CreateClipSheet, EachPaneAnswersEscapeReturnAndCloseAsItsButtonsDo) {
    enum Input { escape, enter, close };
    struct Case {
        Pane from;
        Input input;
        std::optional<Pane> to;   // none: the sheet has ended
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {Pane::trim, escape, std::nullopt, {"cancel"}},
        {Pane::trim, enter, Pane::details, {}},
        {Pane::trim, close, std::nullopt, {"cancel"}},
        {Pane::details, escape, Pane::details, {}},
        {Pane::details, enter, Pane::creating, {}},
        {Pane::details, close, std::nullopt, {"cancel"}},
        {Pane::creating, escape, std::nullopt, {"cancel"}},
        {Pane::creating, enter, Pane::creating, {}},
        {Pane::creating, close, std::nullopt, {"cancel"}},
        {Pane::ready, escape, Pane::ready, {}},
        {Pane::ready, enter, Pane::ready, {}},
        {Pane::ready, close, std::nullopt, {"cancel"}},
    };
    for (const Case& c : cases) {
        Sheet s;
        const std::string name = std::to_string(int(c.from)) + "/" + std::to_string(int(c.input));
        if (c.from == Pane::ready) s.createClip();
        if (c.from == Pane::details || c.from == Pane::creating) s.click("Create clip");
        if (c.from == Pane::creating) s.click("Create clip");
        ASSERT_EQ(s.sheet->pane(), c.from) << name;
        switch (c.input) {
        case escape: s.key(Qt::Key_Escape); break;
        case enter: s.key(Qt::Key_Return); break;
        case close: s.sheet->close(); break;
        }
        if (c.to) {
            ASSERT_TRUE(s.sheet) << name;
            EXPECT_EQ(s.sheet->pane(), *c.to) << name;
            EXPECT_TRUE(s.sheet->isVisible()) << name;
        } else {
            EXPECT_FALSE(s.sheet && s.sheet->isVisible()) << name;
        }
        EXPECT_TRUE(s.calls.empty()) << name << ": nothing while the sheet is up or closing";
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(s.calls, c.calls) << name;
    }
}

// The Ready pane's four ways out: each reports once, after the sheet has gone, with the clip;
// "View clip" has the file opened first. Without a parent window the report comes at once.
TEST(CreateClipSheet, ReadyActionsReportOnceAfterTheSheetHasGone) {
    struct Case {
        const char* button;
        bool withParent;
        std::string call;
    };
    const std::string clip = "Demo.clip.0.0-2.0.mp4";
    for (const Case& c : {Case{"Share clip", true, "share " + clip}, Case{"Copy link", true, "copy " + clip},
                          Case{"View clip", true, "view " + clip + " opened 1"},
                          Case{"Back to recording", true, "back"}, Case{"Copy link", false, "copy " + clip}}) {
        Sheet s(2, c.withParent);
        s.createClip();
        EXPECT_EQ(s.sheet->progressBar()->value(), 100);
        ASSERT_TRUE(std::filesystem::exists(s.folder / clip));
        EXPECT_EQ(s.written, std::vector<std::filesystem::path>{s.folder / clip});
        QPushButton* button = s.sheet->button(c.button);
        ASSERT_TRUE(button) << c.button;
        button->click();
        button->click();  // a second press before the sheet is gone changes nothing
        EXPECT_EQ(s.calls.size(), c.withParent ? 0u : 1u) << c.button;
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(s.calls, std::vector<std::string>{c.call}) << c.button;
        EXPECT_EQ(s.opener.opened.size(), std::string(c.button) == "View clip" ? 1u : 0u);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(s.sheet) << "the sheet is deleted once it has ended";
    }
}

// The review window closing under the sheet while it writes: the export stops and the sheet
// reports its cancel at once, the one time.
TEST(CreateClipSheet, AWindowClosedUnderTheSheetCancelsAtOnce) {
    auto s = std::make_unique<Sheet>(2);
    ASSERT_TRUE(s->sheet);
    s->click("Create clip");
    s->click("Create clip");
    ASSERT_EQ(s->sheet->pane(), Pane::creating);
    s->parent.reset();
    EXPECT_FALSE(s->sheet);
    EXPECT_EQ(s->calls, std::vector<std::string>{"cancel"});
    s->pool.waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(s->calls, std::vector<std::string>{"cancel"});
    for (const std::string& entry : s->folder.entries())  // the clip only if it was done before the stop
        EXPECT_TRUE(entry == "Demo.mp4" || entry == "Demo.clip.0.0-2.0.mp4") << entry;
}

TEST(CreateClipSheet, DetailsKeepWhatWasTypedAcrossBackAndMakeANewMidpointPicture) {
    Sheet s(10);
    s.click("Create clip");
    ASSERT_EQ(s.sheet->pane(), Pane::details);
    EXPECT_EQ(s.sheet->titleField()->text(), "Demo clip");
    EXPECT_EQ(s.sheet->clipThumbnail().pixel(1, 1), QColor(Qt::red).rgb());
    QTest::keyClicks(s.sheet->titleField(), " 2");
    s.sheet->descriptionEdit()->setPlainText("Line one\nline <b>two</b>");
    s.click("Change");
    EXPECT_EQ(s.sheet->pane(), Pane::details);
    EXPECT_EQ(s.sheet->clipThumbnail().pixel(1, 1), QColor(Qt::red).rgb()) << "Change does nothing";

    s.click("Back");
    ASSERT_EQ(s.sheet->pane(), Pane::trim);
    EXPECT_EQ(s.sheet->endLabel()->text(), "End 00:10.0") << "the range is kept";
    // The end handle dragged to 6 s: the next midpoint is at 3 s.
    QCoreApplication::processEvents();  // the new pane laid out
    ClipTimelineView* timeline = s.sheet->timeline();
    ASSERT_GT(timeline->width(), 300);
    QTest::mousePress(timeline, Qt::LeftButton, {}, QPoint(int(timeline->model().xForSeconds(10)), 28));
    QTest::mouseMove(timeline, QPoint(int(std::lround(timeline->model().xForSeconds(6))), 28));
    QTest::mouseRelease(timeline, Qt::LeftButton, {}, QPoint(int(std::lround(timeline->model().xForSeconds(6))), 28));
    s.click("Create clip");
    EXPECT_EQ(s.sheet->titleField()->text(), "Demo clip 2");
    EXPECT_EQ(s.sheet->descriptionEdit()->toPlainText(), "Line one\nline <b>two</b>");
    EXPECT_EQ(s.sheet->clipThumbnail().pixel(1, 1), QColor(Qt::green).rgb());
    ASSERT_EQ(s.midpoints.size(), 2u);
    EXPECT_DOUBLE_EQ(s.midpoints[0], 5);
    EXPECT_NEAR(s.midpoints[1], (s.sheet->trimStart() + s.sheet->trimEnd()) / 2, 1e-9);
    EXPECT_NEAR(s.sheet->trimEnd(), 6, 0.05);

    // An emptied title stays empty through to the Ready pane.
    QTest::keyClick(s.sheet->titleField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(s.sheet->titleField(), Qt::Key_Backspace);
    EXPECT_EQ(s.sheet->clipTitle(), "");
    s.click("Create clip");
    ASSERT_TRUE(settle([&] { return s.sheet->pane() != Pane::creating; }));
    ASSERT_EQ(s.sheet->pane(), Pane::ready);
    EXPECT_EQ(s.sheet->clipTitle(), "");
    EXPECT_EQ(s.sheet->readyTitleLabel()->text(), "");
    EXPECT_EQ(s.sheet->readyDurationBadge()->text().toStdString(), formatClipTime(s.sheet->trimEnd() - s.sheet->trimStart()));
}

// Play starts over at the range's start from before it, at its end or within 0.02 s of it;
// inside the range it resumes. Playing into the end loops back and keeps playing.
TEST(CreateClipSheet, PlayStartsInsideTheRangeAndPlaybackLoopsOverIt) {
    struct Case {
        double now;
        double startsAt;
    };
    Sheet s(12.34);
    EXPECT_EQ(s.sheet->endLabel()->text(), "End 00:12.3");
    // The range 2–6 s: the start handle dragged first, then the end handle.
    s.drag(0, 2);
    s.drag(12.34, 6);
    ClipTimelineView* timeline = s.sheet->timeline();
    const double start = s.sheet->trimStart(), end = s.sheet->trimEnd();
    EXPECT_NEAR(start, 2, 0.05);
    EXPECT_NEAR(end, 6, 0.05);
    ASSERT_GE(s.player->seeks.size(), 2u);
    EXPECT_EQ(s.player->seeks.back(), end) << "a handle seeks the preview to its time";
    EXPECT_FALSE(s.player->isPlaying());
    EXPECT_EQ(s.sheet->startLabel()->text().toStdString(), "Start " + formatClipTime(start));

    for (const Case& c : {Case{1, start}, Case{end, start}, Case{end - 0.01, start}, Case{4, 4}}) {
        s.player->seek(c.now);
        s.sheet->handleTogglePlay();
        EXPECT_TRUE(s.player->isPlaying()) << c.now;
        EXPECT_DOUBLE_EQ(s.player->currentTime(), c.startsAt) << c.now;
        EXPECT_EQ(s.sheet->playPauseButton()->accessibleName(), "Pause");
        s.sheet->handleTogglePlay();
        EXPECT_FALSE(s.player->isPlaying()) << c.now;
        EXPECT_EQ(s.sheet->playPauseButton()->accessibleName(), "Play");
    }

    // Space on the timeline is the same toggle; playing into the end loops to the start.
    s.player->seek(end - 0.5);
    QTest::keyClick(timeline, Qt::Key_Space);
    ASSERT_TRUE(s.player->isPlaying());
    s.player->advance(0.49);
    EXPECT_DOUBLE_EQ(s.player->currentTime(), start);
    EXPECT_TRUE(s.player->isPlaying());
    EXPECT_DOUBLE_EQ(timeline->playheadSeconds(), start);
    // A scrub seeks without starting or stopping.
    QTest::mousePress(timeline, Qt::LeftButton, {}, s.at(4));
    QTest::mouseRelease(timeline, Qt::LeftButton, {}, s.at(4));
    EXPECT_NEAR(s.player->currentTime(), 4, 0.05);
    EXPECT_TRUE(s.player->isPlaying());

    // Leaving Trim pauses the preview.
    s.click("Create clip");
    EXPECT_FALSE(s.player->isPlaying());
}

// A recording gone while the sheet is open: Create clip goes back to Trim with the range as it was
// and says why there, in the words the run logs; nothing written, nothing reported. Going on from
// Trim clears it.
TEST(CreateClipSheet, AFailedExportGoesBackToTrimSayingWhyWithTheRangeKept) {
    Sheet s(2);
    brimlark::testing::LogCapture log;
    std::filesystem::remove(s.movie);
    s.click("Create clip");
    s.click("Create clip");
    ASSERT_TRUE(settle([&] { return s.sheet->pane() != Pane::creating; }));
    EXPECT_EQ(s.sheet->pane(), Pane::trim);
    EXPECT_EQ(s.sheet->endLabel()->text(), "End 00:02.0");
    EXPECT_FALSE(s.sheet->clipOutput());
    EXPECT_TRUE(s.calls.empty());
    EXPECT_TRUE(s.folder.entries().empty());
    EXPECT_TRUE(s.sheet->isVisible());
    QLabel* why = s.sheet->failureLabel();
    ASSERT_TRUE(why);
    EXPECT_TRUE(why->isVisible());
    EXPECT_EQ(why->textFormat(), Qt::PlainText);
    const std::string said = why->text().toStdString();
    EXPECT_EQ(said.rfind("Clip export failed: ", 0), 0u) << said;
    EXPECT_TRUE(log.contains("The clip was not written: " + said)) << said;

    s.click("Create clip");
    s.click("Back");
    EXPECT_EQ(s.sheet->pane(), Pane::trim);
    EXPECT_FALSE(s.sheet->failureLabel());
}

// A recording whose sound outlasts its pictures (the recorder's often does), clipped to its end from
// between two of its pictures, only the start dragged: the sheet ends where the sound does, and the
// clip is written, lasting what the range keeps, its pictures from the range's start up to where
// the recording's stop.
TEST(CreateClipSheet, AClipToTheEndOfARecordingWhoseSoundOutlastsItsPicturesIsWritten) {
    // Pictures 0.2 s apart from 7 s to 11 s, none after 11.5 s, sound to 12 s; none reordered, as the
    // recorder writes them.
    Sheet s(brimlark::testing::FlashMovie{.varyingRate = true, .reordered = false, .pictureSeconds = 11.5});
    ASSERT_NEAR(s.sheet->assetDuration(), 12, 0.03) << "the sheet's end is the sound's";
    s.drag(0, 8.9);
    const double start = s.sheet->trimStart(), end = s.sheet->trimEnd();
    const double shown = std::floor(start / 0.2 + 1e-9) * 0.2;  // the picture shown at the start
    ASSERT_GT(start - shown, 1.0 / 30) << start << ": the range must begin well after its first picture";
    ASSERT_EQ(end, s.sheet->assetDuration());

    s.createClip();
    ASSERT_TRUE(s.sheet->clipOutput());
    const platform::MovieFacts clip = platform::probeMovie(*s.sheet->clipOutput());
    ASSERT_EQ(clip.videoTracks.size(), 1u);
    ASSERT_TRUE(clip.durationSeconds);
    EXPECT_NEAR(*clip.durationSeconds, end - start, 1.0 / 30);
    // The picture shown at the start is shown from the start, its earlier part cut off.
    EXPECT_NEAR(clip.videoTracks[0].durationSeconds.value_or(0), 11.5 - start, 1.0 / 30);
}

} // namespace
