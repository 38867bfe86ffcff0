// The frame preview over a recording selection, on Qt's offscreen platform with a scripted snapshot:
// its geometry, one snapshot at a time, the snapshot kept across style changes, the shared preview,
// and the selection overlay showing and hiding it.
#include "app/capture-setup/FramePreviewWindow.h"
#include "app/capture-setup/SelectionAccessories.h"
#include "app/capture-setup/SelectionOverlayView.h"
#include "app/controls/CaptureExclusion.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>

using namespace brimlark;

namespace {

// Drives the frame preview with snapshots that the test answers itself, so the time between
// request and result can be held open and examined. ScriptedSnapshots replaces the capture and the
// screen layout and queues requests until complete() is called; PreviewCloser tears the window
// down afterwards. The first tests check the geometry on its own, the next ones the window through
// update(), and the last ones a selection overlay, where SelectionAccessories makes the preview
// and feeds it selections. Selections count y upwards from the bottom of the first screen, while
// the recorded display rectangles count down from its top.
FrameStyle solidStyle(std::string hex, double padding) {
    FrameStyle style;
    style.enabled = true;
    style.background = FrameBackground::solid(std::move(hex));
    style.padding = padding;
    style.cornerRadius = 0.04;
    return style;
}

// Snapshots answered by hand: each request waits until the test completes it.
struct ScriptedSnapshots {
    struct Request {
        Rect displayRect;
        std::function<void(std::optional<QImage>)> done;
    };
    // Answered requests stay in the list, so its size counts the snapshots asked for so far and an
    // index keeps meaning the same request.
    std::vector<Request> requests;

    FramePreviewWindow::Services services() {
        // Starts from the real services and replaces four of them, so whatever else the window
        // uses stays as it is in the app.
        FramePreviewWindow::Services services = FramePreviewWindow::systemServices();
        // Keeps a pointer to this object, so the ScriptedSnapshots has to live as long as the
        // window may ask for a snapshot. Returning without calling done is what leaves the preview
        // capturing.
        services.snapshot = [this](const Rect& r, std::function<void(std::optional<QImage>)> done) {
            requests.push_back({r, std::move(done)});
        };
        // Two screens side by side with their bottoms level, the second one shorter.
        services.screens = [] { return std::vector<Rect>{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}; };
        services.mainScreen = [] { return std::optional<Rect>(Rect{0, 0, 1920, 1080}); };
        services.firstScreenHeight = [] { return std::optional<double>(1080); };
        return services;
    }
    // An empty image plays a failed capture. Indexing with at() throws for a request that was not
    // made, instead of reading past the list.
    void complete(std::size_t index, std::optional<QImage> image) { requests.at(index).done(std::move(image)); }
};

// A flat colour survives scaling, so 200 × 100 need not match the selection, and a single pixel
// tells whose snapshot is shown.
QImage picture(QColor colour) {
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Closes the preview at the end of a test and lets its deferred deletion run.
struct PreviewCloser {
    // Becomes null by itself when the window is deleted, so a preview already gone is not closed
    // again.
    QPointer<FramePreviewWindow> preview;
    // Runs also when an ASSERT leaves the test early. The deferred deletion is sent by hand, as no
    // event loop is running to do it. Declared after the snapshots in the tests, the closer is
    // destroyed before them, while the services they gave out are still valid.
    ~PreviewCloser() {
        if (preview) preview->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace

TEST(FramePreviewGeometryTest, FramedAndCompositeSizes) {
    struct Case {
        Size selection;
        double padding;
        Size framed;
        Size composite;
    };
    // The padding is a share of the shorter side, added at both ends: 400 × 0.06 = 24, so 600 ×
    // 400 becomes 648 × 448. The composite brings a longer side over 1100 down to 1100 and leaves
    // smaller sizes as they are.
    const Case cases[] = {
        {{600, 400}, 0.06, {648, 448}, {648, 448}},
        {{2000, 1000}, 0.18, {2360, 1360}, {1100, 634}},  // 1360 × 1100 ÷ 2360 = 633.9
        {{2000, 1000}, 0.5, {2360, 1360}, {1100, 634}},   // padding clamped to 0.18
        {{300, 200}, -1, {300, 200}, {300, 200}},         // and to 0
        {{8, 1500}, 0, {8, 1500}, {6, 1100}},             // 5.87 rounded
    };
    for (const Case& c : cases) {
        const Size framed = FramePreviewGeometry::framedSize(c.selection, solidStyle("#2A6FF3", c.padding));
        EXPECT_EQ(framed, c.framed) << c.selection.width << " x " << c.selection.height;
        const Size composite = FramePreviewGeometry::compositeSize(framed);
        EXPECT_EQ(composite, c.composite);
    }
    // Scaled by 1100 ÷ 3000 the width would be 0.37 and round to 0, an image with no pixels.
    EXPECT_EQ(FramePreviewGeometry::compositeSize({1, 3000}), (Size{2, 1100}));  // never under 2
}

TEST(FramePreviewGeometryTest, DisplayRectAndWindowPlacement) {
    // Display coordinates: y down from the top of the first screen.
    EXPECT_EQ(FramePreviewGeometry::displayRect({100, 200, 300, 100}, 1080.0), (Rect{100, 780, 300, 100}));
    // With a known height the top edge is measured down from it: 1080 - (200 + 100) = 780. Without
    // one, y comes out as 0.
    EXPECT_EQ(FramePreviewGeometry::displayRect({100, 200, 300, 100}, std::nullopt), (Rect{100, 0, 300, 100}));

    const std::vector<Rect> screens{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    struct Case {
        const char* what;
        Size framed;
        Rect selection;
        std::vector<Rect> screens;
        std::optional<Rect> main;
        Rect frame;
    };
    // Centring comes first: the selection's centre (600, 400) less half of 648 × 448 gives (276,
    // 176). Then the frame is held inside its screen; in the third case x = 1776 is pulled back to
    // 1920 - 648 = 1272. The fifth is scaled by 1080 ÷ 1360 beforehand, which keeps its
    // proportions and makes it 1874.1 wide. The last uses the selection as the area to fit and
    // scales by 50 ÷ 90.
    const Case cases[] = {
        {"centred on the selection", {648, 448}, {300, 200, 600, 400}, screens, std::nullopt, {276, 176, 648, 448}},
        {"kept inside the screen's lower-left corner", {648, 448}, {0, 0, 600, 400}, screens, std::nullopt,
         {0, 0, 648, 448}},
        {"on the first screen the selection touches", {648, 448}, {1800, 600, 600, 400}, screens, std::nullopt,
         {1272, 576, 648, 448}},
        {"on the second screen", {200, 100}, {2000, 900, 100, 50}, screens, std::nullopt, {1950, 875, 200, 100}},
        {"shrunk to fit, then inside", {2360, 1360}, {0, 0, 2000, 1000}, screens, std::nullopt,
         {45.8824, 0, 1874.1176, 1080}},
        {"off every screen: the main screen", {200, 100}, {5000, 5000, 100, 50}, screens, Rect{0, 0, 1920, 1080},
         {1720, 980, 200, 100}},
        {"no screens: the selection stands in", {140, 90}, {10, 10, 100, 50}, {}, std::nullopt,
         {21.1111, 10, 77.7778, 50}},
    };
    for (const Case& c : cases) {
        const Rect frame = FramePreviewGeometry::windowFrame(c.framed, c.selection, c.screens, c.main);
        // The scaled cases are written to four decimals, hence the tolerance.
        EXPECT_NEAR(frame.x, c.frame.x, 0.001) << c.what;
        EXPECT_NEAR(frame.y, c.frame.y, 0.001) << c.what;
        EXPECT_NEAR(frame.width, c.frame.width, 0.001) << c.what;
        EXPECT_NEAR(frame.height, c.frame.height, 0.001) << c.what;
    }
}

TEST(FramePreviewWindowTest, OneSnapshotAtATimeAndStyleChangesReuseIt) {
    ScriptedSnapshots snapshots;
    const FrameStyle blue = solidStyle("#2A6FF3", 0.06);
    PreviewCloser closer{FramePreviewWindow::create(blue, snapshots.services())};
    FramePreviewWindow& preview = *closer.preview;
    EXPECT_FALSE(preview.isVisible());  // nothing until a preview is composed

    const Rect first{300, 200, 600, 400};
    preview.update(first, blue);
    ASSERT_EQ(snapshots.requests.size(), 1u);
    // The selection reaches 200 + 400 = 600 above the bottom, so its top lies 1080 - 600 = 480
    // down.
    EXPECT_EQ(snapshots.requests[0].displayRect, (Rect{300, 480, 600, 400}));
    EXPECT_TRUE(preview.isCapturing());
    preview.update({100, 100, 500, 300}, blue);  // in flight: no second snapshot yet
    EXPECT_EQ(snapshots.requests.size(), 1u);
    EXPECT_FALSE(preview.isVisible());

    snapshots.complete(0, picture(Qt::red));
    EXPECT_EQ(preview.snapshotRect(), first);  // the selection that started the snapshot
    EXPECT_TRUE(preview.isVisible());
    EXPECT_EQ(preview.previewImage().size(), QSize(648, 448));
    EXPECT_EQ(preview.placedFrame(), (Rect{276, 176, 648, 448}));
    // The padding is 24 wide, so (2, 2) lies in the background, while (324, 224), the centre of
    // the picture, lies in the snapshot.
    EXPECT_EQ(preview.previewImage().pixelColor(2, 2).name(), "#2a6ff3");
    EXPECT_EQ(preview.previewImage().pixelColor(324, 224).name(), "#ff0000");
    // The selection asked for meanwhile is taken now.
    ASSERT_EQ(snapshots.requests.size(), 2u);
    EXPECT_EQ(snapshots.requests[1].displayRect, (Rect{100, 680, 500, 300}));
    EXPECT_TRUE(preview.isCapturing());

    // The first selection again, with another style: composed at once from the kept snapshot.
    preview.update(first, solidStyle("#11998E", 0.06));
    // The second snapshot is still in flight here, yet the new style needs no capture: the kept
    // picture belongs to this same rectangle.
    EXPECT_EQ(snapshots.requests.size(), 2u);
    EXPECT_EQ(preview.previewImage().pixelColor(2, 2).name(), "#11998e");
    EXPECT_EQ(preview.currentStyle().background, FrameBackground::solid("#11998E"));
    // The snapshot of the selection left meanwhile is stale: dropped, nothing taken after it.
    snapshots.complete(1, picture(Qt::green));
    EXPECT_FALSE(preview.isCapturing());
    EXPECT_EQ(preview.snapshotRect(), first);
    EXPECT_EQ(preview.previewImage().pixelColor(324, 224).name(), "#ff0000");
    EXPECT_EQ(snapshots.requests.size(), 2u);

    // A new selection takes a new snapshot; too narrow a one hides the window and takes none.
    preview.update({100, 100, 500, 300}, blue);
    // This rectangle was captured once before, but that picture was dropped as stale, so it has to
    // be taken again.
    EXPECT_EQ(snapshots.requests.size(), 3u);
    snapshots.complete(2, picture(Qt::green));
    EXPECT_TRUE(preview.isVisible());
    // Both sides have to reach 8: the first rectangle fails by its width, the second by its
    // height, and 7.9 is not rounded up.
    for (const Rect unusable : {Rect{100, 100, 7, 500}, Rect{100, 100, 500, 7.9}}) {
        preview.update(unusable, blue);
        EXPECT_FALSE(preview.isVisible());
        EXPECT_EQ(snapshots.requests.size(), 3u);
        EXPECT_TRUE(preview.cachedSnapshot());  // hiding keeps the snapshot
    }
}

TEST(FramePreviewWindowTest, SelectionsThatMovedOnWhileASnapshotWasTakenAreFollowed) {
    ScriptedSnapshots snapshots;
    const FrameStyle style = solidStyle("#2A6FF3", 0.06);
    PreviewCloser closer{FramePreviewWindow::create(style, snapshots.services())};
    FramePreviewWindow& preview = *closer.preview;
    // A drag: three selections while the first snapshot is taken; the pointer then stops.
    preview.update({300, 200, 600, 400}, style);
    preview.update({320, 200, 600, 400}, style);
    preview.update({340, 200, 600, 400}, style);
    ASSERT_EQ(snapshots.requests.size(), 1u);
    snapshots.complete(0, picture(Qt::red));
    EXPECT_EQ(preview.placedFrame(), (Rect{276, 176, 648, 448}));  // the newest picture, where it was taken
    ASSERT_EQ(snapshots.requests.size(), 2u);  // then the last selection, not the one between
    // The selection at x = 320 was replaced while the first snapshot was out. Keeping just the
    // latest one means a drag of many steps does not queue a capture for each.
    EXPECT_EQ(snapshots.requests[1].displayRect, (Rect{340, 480, 600, 400}));
    snapshots.complete(1, picture(Qt::green));
    EXPECT_EQ(preview.snapshotRect(), (Rect{340, 200, 600, 400}));
    // The selection's centre has moved from 600 to 640, so the frame now starts at 640 - 324 =
    // 316.
    EXPECT_EQ(preview.placedFrame(), (Rect{316, 176, 648, 448}));
    EXPECT_EQ(preview.previewImage().pixelColor(324, 224).name(), "#00ff00");
    EXPECT_EQ(snapshots.requests.size(), 2u);

    // A selection that became unusable while its snapshot was taken keeps the window hidden.
    preview.update({400, 200, 600, 400}, style);
    preview.update({400, 200, 5, 400}, style);
    EXPECT_FALSE(preview.isVisible());
    // The picture arrives for a selection that has since been given up. Showing it would bring
    // back a window that the last update had hidden.
    snapshots.complete(2, picture(Qt::blue));
    EXPECT_FALSE(preview.isVisible());
    EXPECT_EQ(snapshots.requests.size(), 3u);
}

TEST(FramePreviewWindowTest, SelectionsThatAreNoNumbersHideThePreviewAndTakeNoSnapshot) {
    ScriptedSnapshots snapshots;
    const FrameStyle style = solidStyle("#2A6FF3", 0.06);
    PreviewCloser closer{FramePreviewWindow::create(style, snapshots.services())};
    closer.preview->update({300, 200, 600, 400}, style);
    snapshots.complete(0, picture(Qt::red));
    // The window has to be up first, or finding it hidden below would prove nothing.
    ASSERT_TRUE(closer.preview->isVisible());
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // A NaN compares false with everything, so a plain test for sides under 8 would let it
    // through, and an infinite side is large enough to pass one. In the last rectangle the far
    // edges, -inf + inf, are NaN as well.
    for (const Rect unusable : {Rect{300, 200, nan, 400}, Rect{300, 200, 600, inf}, Rect{inf, 200, 600, 400},
                                Rect{300, nan, 600, 400}, Rect{-inf, -inf, inf, inf}}) {
        closer.preview->update(unusable, style);
        EXPECT_FALSE(closer.preview->isVisible());
        EXPECT_EQ(snapshots.requests.size(), 1u);
    }
}

TEST(FramePreviewWindowTest, AFailedSnapshotComposesNothing) {
    ScriptedSnapshots snapshots;
    const FrameStyle style = solidStyle("#2A6FF3", 0.06);
    PreviewCloser closer{FramePreviewWindow::create(style, snapshots.services())};
    closer.preview->update({300, 200, 600, 400}, style);
    snapshots.complete(0, std::nullopt);
    EXPECT_FALSE(closer.preview->cachedSnapshot());
    EXPECT_FALSE(closer.preview->isVisible());
    EXPECT_TRUE(closer.preview->previewImage().isNull());
    // A failure must not count as a result: the same selection, given again, starts a new request
    // instead of leaving the preview blank for good.
    closer.preview->update({300, 200, 600, 400}, style);  // nothing kept: tries again
    EXPECT_EQ(snapshots.requests.size(), 2u);
}

TEST(FramePreviewWindowTest, SharedIsTheLatestUntilItsWindowCloses) {
    ScriptedSnapshots snapshots;
    const FrameStyle style = solidStyle("#2A6FF3", 0.06);
    // Held without a PreviewCloser, as the test closes both windows itself and watches them being
    // deleted.
    QPointer<FramePreviewWindow> first = FramePreviewWindow::create(style, snapshots.services());
    QPointer<FramePreviewWindow> second = FramePreviewWindow::create(style, snapshots.services());
    EXPECT_EQ(FramePreviewWindow::shared(), second.data());

    // Leaves a snapshot in flight for the late arrival below.
    first->update({300, 200, 600, 400}, style);
    first->close();  // no longer the shared one: shared stays
    EXPECT_EQ(FramePreviewWindow::shared(), second.data());
    snapshots.complete(0, picture(Qt::red));  // arrives after the close: nothing shown
    // Closing defers the deletion, so the object still exists at this point and can be asked.
    EXPECT_FALSE(first->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);

    second->close();
    // Closing clears the shared pointer before the object is deleted, so a caller cannot pick up a
    // window on its way out.
    EXPECT_EQ(FramePreviewWindow::shared(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(second);
}

TEST(FramePreviewWindowTest, TheWindowIsClickThroughAndLeftOutOfCapture) {
    ScriptedSnapshots snapshots;
    const FrameStyle style = solidStyle("#2A6FF3", 0.06);
    PreviewCloser closer{FramePreviewWindow::create(style, snapshots.services())};
    closer.preview->update({300, 200, 600, 400}, style);
    snapshots.complete(0, picture(Qt::red));
    const QWidget* window = closer.preview->window();
    ASSERT_TRUE(window);
    // The flag lets input pass through at the window system, the attribute does so for mouse
    // events inside Qt; the selection underneath has to stay usable.
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(window->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(window->property("windowLevel").toInt(), 3);
    // The preview lies over the selection being recorded, so its window id has to be on the
    // exclusion list. The cast brings winId() to the 32-bit type compared here.
    const auto excluded = CaptureExclusion::excludedWindowIds();
    EXPECT_NE(std::find(excluded.begin(), excluded.end(), std::uint32_t(window->winId())), excluded.end());
}

namespace {

struct OverlayWithPreview {
    SelectionOverlayView view;
    SelectionAccessories* accessories = nullptr;
    ScriptedSnapshots snapshots;
    // Counts calls to the factory, to show that one preview is reused across selections.
    int made = 0;

    explicit OverlayWithPreview(std::optional<FrameStyle> style, AspectRatioPreset preset = AspectRatioPreset::any,
                                RecordingOverlayStyle overlayStyle = RecordingOverlayStyle::classicIsland)
        : view(SelectionMode::recording, true, overlayStyle, preset, std::nullopt) {
        view.resize(1280, 720);
        RecordingOptions options;
        options.frameStyle = style;
        accessories = SelectionAccessories::install(view, options, {});
        // Replaced before the view is shown or a selection made, so the accessories get a preview
        // with scripted snapshots when they first need one.
        accessories->makeFramePreview = [this](const FrameStyle& s) {
            ++made;
            auto services = snapshots.services();
            // The view sits on Qt's own screens. Flipped against the scripted height instead, its
            // global rectangles might not match what the tests work out with mapToGlobal.
            const auto system = FramePreviewWindow::systemServices();  // Qt's screens, as the view's
            services.screens = system.screens;
            services.firstScreenHeight = system.firstScreenHeight;
            return FramePreviewWindow::create(s, std::move(services));
        };
        view.show();
    }
    // Feeds the model directly, with points in the view's y-up coordinates. That skips the view's
    // own mouse handling, so the accessories have to be told at the end.
    void select(Point from, Point to) {
        view.model().mouseDown(from);
        view.model().mouseDragged(to);
        view.model().mouseUp(to);
        accessories->updateFramePreview();  // what the view's release does
    }
};

} // namespace

TEST(SelectionFramePreviewTest, AnEnabledStyleShowsThePreviewOverTheSelection) {
    OverlayWithPreview overlay(solidStyle("#2A6FF3", 0.06));
    EXPECT_FALSE(overlay.accessories->framePreview());  // made on the first release

    overlay.select({100, 100}, {700, 500});  // 600 × 400 in the view (y up)
    FramePreviewWindow* preview = overlay.accessories->framePreview();
    ASSERT_TRUE(preview);
    EXPECT_EQ(FramePreviewWindow::shared(), preview);
    ASSERT_EQ(overlay.snapshots.requests.size(), 1u);
    // The view's global y-up rectangle, as the display rectangle the snapshot is taken of.
    const QPoint origin = overlay.view.mapToGlobal(QPoint(0, 0));
    // The view is 720 high, so a rectangle whose upper edge is at 500 starts 220 down. Adding the
    // view's global origin gives the display rectangle.
    const QRectF local = overlay.view.toQt(Rect{100, 100, 600, 400});
    EXPECT_EQ(overlay.snapshots.requests[0].displayRect,
              (Rect{origin.x() + local.x(), origin.y() + local.y(), 600, 400}));
    overlay.snapshots.complete(0, picture(Qt::red));
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->previewImage().size(), QSize(648, 448));

    // Moving the selection: the same preview, a new snapshot.
    overlay.select({300, 300}, {400, 350});
    // The press at (300, 300) fell inside the first selection, and the accessories pass the change
    // to the preview they already have.
    EXPECT_EQ(overlay.made, 1);
    EXPECT_EQ(overlay.snapshots.requests.size(), 2u);

    // The overlay going away closes the preview.
    QPointer<FramePreviewWindow> watched = preview;
    overlay.view.hide();
    // The accessories let go of the preview at once, while the object itself goes with the
    // deferred deletion further down.
    EXPECT_FALSE(overlay.accessories->framePreview());
    EXPECT_EQ(FramePreviewWindow::shared(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(watched);
}

TEST(SelectionFramePreviewTest, ThePreviewFollowsADragBeforeTheButtonIsReleased) {
    OverlayWithPreview overlay(solidStyle("#2A6FF3", 0.06));
    overlay.select({100, 100}, {700, 500});
    overlay.snapshots.complete(0, picture(Qt::red));
    const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        // Qt reports a move with NoButton as its button and the held ones in buttons; a press
        // names the button that changed.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, overlay.view.mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&overlay.view, &event);
        QCoreApplication::processEvents();  // the accessories act after the view, on the next turn
    };
    // Hovering moves nothing and takes no snapshot.
    const QPointF inside = overlay.view.toQt(Rect{400, 300, 0, 0}).topLeft();
    mouse(QEvent::MouseMove, inside, Qt::NoButton);
    EXPECT_EQ(overlay.snapshots.requests.size(), 1u);

    // Dragging the selection 50 to the right: the preview asks for the moved area at once.
    mouse(QEvent::MouseButtonPress, inside, Qt::LeftButton);
    mouse(QEvent::MouseMove, inside + QPointF(50, 0), Qt::LeftButton);
    const QPoint origin = overlay.view.mapToGlobal(QPoint(0, 0));
    const QRectF moved = overlay.view.toQt(Rect{150, 100, 600, 400});
    // No release has been sent, so the second request can come from the move alone.
    ASSERT_EQ(overlay.snapshots.requests.size(), 2u);
    EXPECT_EQ(overlay.snapshots.requests[1].displayRect,
              (Rect{origin.x() + moved.x(), origin.y() + moved.y(), 600, 400}));
    // On while its snapshot is taken, and held still: the last place is taken once it is in.
    mouse(QEvent::MouseMove, inside + QPointF(80, 0), Qt::LeftButton);
    overlay.snapshots.complete(1, picture(Qt::green));
    ASSERT_EQ(overlay.snapshots.requests.size(), 3u);
    // The pointer is now 80 from where it was pressed and the request before was for 50, which
    // leaves 30 more to the right.
    EXPECT_EQ(overlay.snapshots.requests[2].displayRect.x, origin.x() + moved.x() + 30);
    EXPECT_EQ(overlay.made, 1);
}

TEST(SelectionFramePreviewTest, NoPreviewWithoutAnEnabledStyleAndHiddenWhenTheSelectionIsUnusable) {
    // Two ways to have no frame: no style at all, and a default one, which is not enabled.
    for (const std::optional<FrameStyle>& style : {std::optional<FrameStyle>(), std::optional<FrameStyle>(FrameStyle{})}) {
        OverlayWithPreview overlay(style);
        overlay.select({100, 100}, {700, 500});
        EXPECT_FALSE(overlay.accessories->framePreview());
        EXPECT_EQ(overlay.made, 0);
    }

    OverlayWithPreview overlay(solidStyle("#2A6FF3", 0.06), AspectRatioPreset::r16x9);
    // 640 × 360 is already 16:9, so the preset leaves it alone and the preview starts from a
    // usable size.
    overlay.select({100, 100}, {740, 460});
    overlay.snapshots.complete(0, picture(Qt::red));
    FramePreviewWindow* preview = overlay.accessories->framePreview();
    ASSERT_TRUE(preview && preview->isVisible());
    // A new 10 × 300 band fitted to 16:9 settles 5.6 high: the preview hides and stays for later.
    overlay.select({900, 100}, {910, 400});
    // The drag began at x = 900, outside the old selection, which ends at 740, so it made a new
    // one. Its height, 10 × 9 ÷ 16 = 5.6, is under the 8 that a preview needs.
    ASSERT_TRUE(overlay.view.model().currentSelection());
    EXPECT_LT(overlay.view.model().currentSelection()->height, 8);
    EXPECT_EQ(overlay.accessories->framePreview(), preview);
    EXPECT_FALSE(preview->isVisible());
}

TEST(SelectionFramePreviewTest, TheAspectSheetsPresetMovesThePreview) {
    OverlayWithPreview overlay(solidStyle("#2A6FF3", 0.06), AspectRatioPreset::any, RecordingOverlayStyle::aspectSheet);
    overlay.select({100, 100}, {740, 460});
    overlay.snapshots.complete(0, picture(Qt::red));
    // select() skips the release handling in the view, so the sheet is opened here for the
    // selection as it stands.
    overlay.view.showAspectSheet(*overlay.view.model().currentSelection());
    ASSERT_TRUE(overlay.view.aspectSheet());
    overlay.view.aspectSheet()->onPresetChanged(AspectRatioPreset::r1x1);  // 640 × 360 becomes 360 × 360
    // The refit counts as a changed selection and asks for a snapshot straight away, with no mouse
    // event. The shorter side, 360, sets the square.
    ASSERT_EQ(overlay.snapshots.requests.size(), 2u);
    EXPECT_EQ(overlay.snapshots.requests[1].displayRect.width, 360);
    EXPECT_EQ(overlay.snapshots.requests[1].displayRect.height, 360);
}
