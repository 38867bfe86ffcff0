// The review window's player with the fake player: one view and one caption clock per window,
// previews that replace only the item they were made for (at its time, playing or paused as it
// was), the auto-zoom row and the reload after a trim.

#include "ReviewTestSupport.h"

#include "app/composition/FakePlayerBackend.h"
#include "app/composition/PlayerView.h"
#include "app/controls/BrimlarkToggle.h"
#include "app/core/PresentationStore.h"
#include "support/TemporaryFolder.h"

#include <QTest>

#include <fstream>
#include <nlohmann/json.hpp>

using namespace brimlark;
using brimlark::testing::ReviewTest;
using brimlark::testing::TemporaryFolder;

namespace {

// Fixture that holds back the finishing callbacks of the framed and zoomed previews. A test can
// change the player or destroy the window between the request and the result, then deliver the
// result itself.
class ReviewPlayerTest : public ReviewTest {
protected:
    ReviewServices playerServices() {
        ReviewServices s = services();
        s.makePlayer = [this] {
            auto fake = std::make_unique<FakePlayerBackend>();
            // Twenty seconds, so that the times the tests seek to, up to 12.5, lie inside the
            // recording.
            fake->setDuration(20);
            // Borrowed pointers: the controller owns the player. Tests that build several
            // controllers clear this list first, because the earlier entries no longer point to
            // anything.
            players.push_back(fake.get());
            return fake;
        };
        // Previews finish when the test says so.
        s.framedPreview = [this](const Capture&, Guard, ReviewServices::PreviewDone done) {
            // The length of this list is also the number of framed previews asked for.
            framedDone.push_back(std::move(done));
        };
        // Answers from the flag and not from the saved presentation, so a test has to set zoomOn
        // itself to match what it clicks.
        s.zoomIsActive = [this](const Capture&) { return zoomOn; };
        s.zoomPreview = [this](const std::string&, const std::string&, Guard, ReviewServices::PreviewDone done) {
            zoomDone.push_back(std::move(done));
        };
        return s;
    }

    // Builds the controller directly instead of presenting it. It is not in the registry of open
    // windows, and the test owns it and decides when it goes.
    std::unique_ptr<ReviewWindowController> build(const Capture& capture) {
        return std::make_unique<ReviewWindowController>(capture, CaptureContentMetadata{}, logging(), playerServices());
    }

    // A window recording with an enabled frame style, which makes the controller ask for one
    // framed preview as soon as it is built.
    static Capture framedRecording() {
        Capture capture = recording();
        capture.source = "window";
        capture.recordingOptions = RecordingOptions{};
        FrameStyle style = FrameStyle::enabledDefault();
        style.enabled = true;
        capture.recordingOptions->frameStyle = style;
        return capture;
    }

    // A display recording with a cursor file that really exists. The path alone would not do,
    // since the zoomed preview is asked for only with a regular file there.
    Capture zoomableRecording() {
        Capture capture = recording((folder / "Demo.mp4").string());
        capture.source = "display";
        const auto cursor = folder / "Demo.cursor.json";
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before a controller looks for it.
        std::ofstream(cursor) << "{}";
        capture.cursorDataPath = cursor.string();
        return capture;
    }

    // The first player since the list was last cleared; at() throws when none was built.
    FakePlayerBackend& player() { return *players.at(0); }

    TemporaryFolder folder;
    std::vector<FakePlayerBackend*> players;
    std::vector<ReviewServices::PreviewDone> framedDone;
    std::vector<ReviewServices::PreviewDone> zoomDone;
    bool zoomOn = false;
};

// Tests keep the returned pointer and compare the player's current item with it, so it is the item
// itself that counts and not its file.
PlayerItemPtr previewItem() { return PlayerItem::forFile("/previews/framed.mp4"); }

} // namespace

TEST_F(ReviewPlayerTest, ThePlayerIsBuiltOnceWithOneCaptionClock) {
    auto controller = build(recording());
    ASSERT_EQ(players.size(), 1u);
    QWidget* view = controller->makeOrReuseVideoView();
    // The second call returns the first view and must not make another player or add a second
    // clock.
    EXPECT_EQ(view, controller->makeOrReuseVideoView());
    EXPECT_EQ(view, controller->playerView());
    EXPECT_EQ(players.size(), 1u);
    // The caption clock is the only time observer; a second one would move the overlay twice for
    // each tick.
    EXPECT_EQ(player().observerCount(), 1u);
    EXPECT_TRUE(controller->hasCaptionTimeObserver());
    ASSERT_TRUE(player().currentItem());
    EXPECT_EQ(player().currentItem()->file, recording().path);
    // Without a frame style or zoom no preview is asked for.
    EXPECT_TRUE(framedDone.empty());
    EXPECT_TRUE(zoomDone.empty());

    // The clock moves the caption overlay.
    player().seek(4.25);
    EXPECT_DOUBLE_EQ(controller->captionOverlayView()->currentTime(), 4.25);

    // The close takes the clock away and pauses.
    player().play();
    controller->close();
    EXPECT_EQ(player().observerCount(), 0u);
    EXPECT_FALSE(player().isPlaying());
}

TEST_F(ReviewPlayerTest, APreviewReplacesOnlyTheItemItWasMadeFor) {
    // One thing that can happen between asking for a preview and getting it, and whether the
    // preview may still be put in afterwards.
    struct Case {
        const char* name;
        std::function<void(ReviewWindowController&, FakePlayerBackend&)> meanwhile;
        bool replaced;
    };
    // In the last case the new item has the same file as the one the preview was made for. It
    // still counts as another item, so comparing paths would not be enough.
    const Case cases[] = {
        {"unchanged", [](ReviewWindowController&, FakePlayerBackend&) {}, true},
        {"after a reload of the file",
         [](ReviewWindowController& c, FakePlayerBackend&) { c.reloadVideo(c.capture().path); }, false},
        {"after the zoom choice reloaded", [](ReviewWindowController& c, FakePlayerBackend&) { c.reloadZoomPreview(); },
         false},
        {"after an equal item of the same file",
         [](ReviewWindowController& c, FakePlayerBackend& p) {
             p.replaceCurrentItem(PlayerItem::forFile(c.capture().path));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The controller of the previous case is destroyed by now and its player with it. Without
        // clearing, player() would return that dead one.
        players.clear();
        framedDone.clear();
        auto controller = build(framedRecording());
        ASSERT_EQ(framedDone.size(), 1u);
        FakePlayerBackend& fake = player();
        // A position and a playing state that differ from a fresh player's, so that losing either
        // would show.
        fake.seek(7.5);
        fake.play();
        c.meanwhile(*controller, fake);
        // Counted after the change in between, because a reload may seek on its own account.
        const auto seeks = fake.seeks.size();
        const auto preview = previewItem();
        framedDone.front()(preview);
        EXPECT_EQ(fake.currentItem() == preview, c.replaced);
        EXPECT_EQ(fake.seeks.size(), seeks);  // a preview never seeks …
        if (c.replaced) {
            // … it starts where its base item was, and playing goes on.
            EXPECT_DOUBLE_EQ(fake.replacements.back().startSeconds, 7.5);
            EXPECT_TRUE(fake.isPlaying());
        }
    }
}

TEST_F(ReviewPlayerTest, APreviewFinishingAfterTheWindowWentDoesNothing) {
    auto controller = build(framedRecording());
    ASSERT_EQ(framedDone.size(), 1u);
    // Destroys the controller and the player it owns, while framedDone still holds the callback.
    // The callback therefore must not rely on either being there.
    controller.reset();
    framedDone.front()(previewItem());  // no window, no player: nothing happens, nothing fails
    SUCCEED();
}

TEST_F(ReviewPlayerTest, ZoomSwitchedAt12_5StaysThereAndKeepsPlayOrPause) {
    for (const bool playing : {true, false}) {
        SCOPED_TRACE(playing ? "playing" : "paused");
        players.clear();
        zoomDone.clear();
        zoomOn = true;
        const Capture capture = zoomableRecording();
        // The pass before this one saved its zoom choice for the same recording. Without removing
        // it the second pass would not start like the first; removing a missing file is no error.
        std::filesystem::remove(PresentationStore::presentationURL(capture.path));
        auto controller = build(capture);
        ASSERT_EQ(zoomDone.size(), 1u);
        FakePlayerBackend& fake = player();
        const auto zoomed = previewItem();
        // Delivers the first preview, so the test starts from the zoomed item.
        zoomDone.back()(zoomed);
        ASSERT_EQ(fake.currentItem(), zoomed);
        fake.seek(12.5);
        if (playing) fake.play();

        // The row is made without a parent, so the test owns it. Declared after the controller, it
        // is destroyed before it.
        std::unique_ptr<QWidget> row(controller->makeZoomToggleRow());
        auto* toggle = row->findChild<BrimlarkToggle*>();
        ASSERT_TRUE(toggle);
        EXPECT_TRUE(toggle->isOn());
        // Off: the plain recording at 12.5 s, as it was.
        zoomOn = false;
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_FALSE(PresentationStore::shared().spec(capture.path).zoom.enabled);
        EXPECT_EQ(fake.currentItem()->file, capture.path);
        // An item without a composition is the plain file.
        EXPECT_FALSE(fake.currentItem()->composition);
        EXPECT_DOUBLE_EQ(fake.currentTime(), 12.5);
        EXPECT_EQ(fake.isPlaying(), playing);
        EXPECT_EQ(zoomDone.size(), 1u);  // zoom off: no preview asked for

        // On again: the plain item at 12.5 s, then the zoomed one replaces it there too.
        zoomOn = true;
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_TRUE(PresentationStore::shared().spec(capture.path).zoom.enabled);
        // One request from building the window and one from switching on again; switching off
        // added none.
        ASSERT_EQ(zoomDone.size(), 2u);
        // back() is the latest request. The first one was made for an item that has been replaced
        // since.
        zoomDone.back()(zoomed);
        EXPECT_EQ(fake.currentItem(), zoomed);
        EXPECT_DOUBLE_EQ(fake.currentTime(), 12.5);
        EXPECT_EQ(fake.isPlaying(), playing);
    }
}

TEST_F(ReviewPlayerTest, TheToggleWithNoPresentationFileWritesVersion1) {
    const Capture capture = zoomableRecording();
    const auto file = PresentationStore::presentationURL(capture.path);
    // The test is about the very first save, so a file left from elsewhere would make it
    // meaningless.
    ASSERT_FALSE(std::filesystem::exists(file));
    auto controller = build(capture);
    std::unique_ptr<QWidget> row(controller->makeZoomToggleRow());
    auto* toggle = row->findChild<BrimlarkToggle*>();
    ASSERT_TRUE(toggle);
    // Off because zoomOn is false here, so the click below turns zoom on.
    EXPECT_FALSE(toggle->isOn());
    QTest::mouseClick(toggle, Qt::LeftButton);
    std::ifstream saved(file);
    // Reads the saved file directly instead of through the store, so the check covers what is on
    // disk. A missing key makes at() throw.
    const auto json = nlohmann::json::parse(saved);
    EXPECT_EQ(json.at("version"), 1);
    EXPECT_EQ(json.at("zoom").at("enabled"), true);
}

TEST_F(ReviewPlayerTest, NoZoomPreviewWithoutARegularCursorFile) {
    // Zoom is wanted in every case, so only the cursor file can be the reason that no preview is
    // asked for.
    zoomOn = true;
    Capture capture = zoomableRecording();
    const auto cursor = folder / "Demo.cursor.json";
    const auto elsewhere = folder / "elsewhere.json";
    // The link leads to a regular file with valid content, so it is turned down for being a link.
    std::ofstream(elsewhere) << "{}";
    const struct {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"missing", [&] { std::filesystem::remove(cursor); }},
        {"a folder", [&] { std::filesystem::create_directory(cursor); }},
        {"a link", [&] { std::filesystem::create_symlink(elsewhere, cursor); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears whatever the last case left, be it file, folder or link; for a link it removes
        // the link and not its target. In the first case the file is then already gone, which
        // remove() accepts.
        std::filesystem::remove_all(cursor);
        c.arrange();
        zoomDone.clear();
        players.clear();
        auto controller = build(capture);
        EXPECT_TRUE(zoomDone.empty());
    }
}

TEST_F(ReviewPlayerTest, ReloadVideoRewindsAnnouncesAndLeavesZoomOff) {
    zoomOn = true;
    const Capture capture = zoomableRecording();
    auto controller = build(capture);
    ASSERT_EQ(zoomDone.size(), 1u);
    int announced = 0;
    center.addObserver("BrimlarkCaptureManagerDidUpdate", controller.get(), [&](const Notification&) { ++announced; });
    FakePlayerBackend& fake = player();
    // Away from the start, so that the rewind to 0 shows.
    fake.seek(9);
    const std::string trimmed = (folder / "Demo trimmed.mp4").string();
    controller->reloadVideo(trimmed);
    EXPECT_EQ(fake.currentItem()->file, trimmed);
    EXPECT_DOUBLE_EQ(fake.currentTime(), 0);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(zoomDone.size(), 1u);  // the zoomed preview is not asked for again
    // The preview asked for before the reload is dropped.
    zoomDone.front()(previewItem());
    // Its base item was the one from before the reload, so the trimmed file stays.
    EXPECT_EQ(fake.currentItem()->file, trimmed);
}

TEST_F(ReviewPlayerTest, ThePlayerFillsTheVideoAreaUnderTheCaptionOverlay) {
    auto controller = build(recording());
    // Shown and settled first, because the geometries compared below come from the layout.
    controller->window()->show();
    settle();
    QWidget* view = controller->makeOrReuseVideoView();
    EXPECT_EQ(view->parentWidget(), controller->videoAreaView());
    // The overlay hides itself without an enabled track; shown, it covers what the player covers.
    controller->captionOverlayView()->show();
    settle();
    EXPECT_EQ(view->geometry(), controller->captionOverlayView()->geometry());
    // The overlay lies above the player and lets clicks through to its controls.
    const auto children = controller->videoAreaView()->children();
    // Qt keeps sibling widgets in stacking order, so a later child is drawn above an earlier one.
    EXPECT_GT(children.indexOf(controller->captionOverlayView()), children.indexOf(view));
    EXPECT_TRUE(controller->captionOverlayView()->testAttribute(Qt::WA_TransparentForMouseEvents));
}
