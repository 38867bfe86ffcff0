// The floating webcam bubble on Qt's offscreen platform with the synthetic camera.
#include "app/controls/BrimlarkSlider.h"
#include "app/recording-surfaces/FloatingSurface.h"
#include "app/recording-surfaces/RecordingWebcamBubble.h"
#include "app/recording-surfaces/SurfaceGeometry.h"
#include "app/recording-surfaces/WebcamBubbleWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointer>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace brimlark;

namespace {

// Runs the event loop until `done` holds; false after 10 s.
template <class F>
bool waitFor(F done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 10000) return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

void expectFrame(const Rect& actual, const Rect& expected) {
    EXPECT_NEAR(actual.x, expected.x, 0.01);
    EXPECT_NEAR(actual.y, expected.y, 0.01);
    EXPECT_NEAR(actual.width, expected.width, 0.01);
    EXPECT_NEAR(actual.height, expected.height, 0.01);
}

// Sends a press, a drag and a release at screen positions in the y-up space.
void drag(QWidget* view, Point from, Point to) {
    const SurfaceSpace space = SurfaceSpace::current();
    auto qtGlobal = [&](Point p) {
        const QRect r = space.toScreen(Rect{p.x, p.y, 0, 0});
        return QPointF(r.x(), r.y());
    };
    auto send = [&](QEvent::Type type, Point p, Qt::MouseButtons buttons) {
        const QPointF global = qtGlobal(p);
        QMouseEvent event(type, view->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

class WebcamBubbleTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("BRIMLARK_FAKE_CAMERAS", "fake0:Test Camera", 1); }
    void TearDown() override {
        for (auto& bubble : made)
            if (bubble) bubble->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        unsetenv("BRIMLARK_FAKE_CAMERAS");
    }
    WebcamBubbleWindow* make(std::optional<std::string> device, double diameter, std::optional<std::string> shape,
                             int fade = 40) {
        auto* bubble = new WebcamBubbleWindow(std::move(device), diameter, shape, fade);
        made.emplace_back(bubble);
        return bubble;
    }
    std::vector<QPointer<WebcamBubbleWindow>> made;
};

} // namespace

TEST_F(WebcamBubbleTest, ConstructionSizesByShape) {
    struct Case { std::optional<std::string> shape; double diameter; Size size; WebcamShapePreset preset; };
    for (const auto& c : {Case{std::nullopt, 1000, {720, 720}, WebcamShapePreset::circle},
                          Case{"screen-side-fade", 1000, {1000, 1000}, WebcamShapePreset::screenSideFade},
                          Case{"rounded-portrait-3x4", 60, {80, 106.667}, WebcamShapePreset::roundedPortrait3x4},
                          Case{"Rounded-Portrait-3x4", 200, {200, 200}, WebcamShapePreset::circle}}) {
        auto* bubble = make(std::nullopt, c.diameter, c.shape);
        EXPECT_EQ(bubble->shapePreset(), c.preset);
        EXPECT_NEAR(bubble->frame().width, c.size.width, 0.01);
        EXPECT_NEAR(bubble->frame().height, c.size.height, 0.01);
        bubble->close();
    }
}

TEST_F(WebcamBubbleTest, ShapeChangesKeepTheTopLeftOrDock) {
    auto* bubble = make(std::nullopt, 200, "circle");
    bubble->setFrame(Rect{100, 300, 200, 200});
    bubble->setShape("circle");  // the current shape: nothing changes
    expectFrame(bubble->frame(), Rect{100, 300, 200, 200});
    bubble->setShape("rounded-portrait-3x4");
    expectFrame(bubble->frame(), Rect{100, 500 - 293.333, 220, 293.333});

    bubble->setShape("screen-side-fade");
    EXPECT_EQ(bubble->baseSize(), 280);
    EXPECT_EQ(bubble->fadeCorner(), WebcamCorner::rightEdge);
    ASSERT_TRUE(bubble->screenFadeLayoutFrame());  // the main screen's visible frame
    const Rect screen = *bubble->screenFadeLayoutFrame();
    expectFrame(bubble->frame(), Rect{screen.maxX() - 280, screen.minY(), 280, screen.height});

    bubble->applyScreenFadeLayout(Rect{0, 0, 1440, 900}, WebcamCorner::topLeft);  // not an edge: the right
    expectFrame(bubble->frame(), Rect{1160, 0, 280, 900});
    bubble->setBaseSize(5000);
    expectFrame(bubble->frame(), Rect{0, 0, 1440, 900});
    bubble->applyScreenFadeLayout(Rect{500, 0, 100, 600}, WebcamCorner::rightEdge);
    expectFrame(bubble->frame(), Rect{480, 0, 120, 600});  // the 120 minimum wins
    bubble->applyScreenFadeLayout(Rect{500, 0, 1000, 600}, WebcamCorner::leftEdge);
    EXPECT_EQ(bubble->fadeCorner(), WebcamCorner::leftEdge);
    EXPECT_EQ(bubble->frame().x, 500);

    auto* round = make(std::nullopt, 200, std::nullopt);
    round->setBaseSize(50);
    EXPECT_EQ(round->frame().width, 80);
}

TEST_F(WebcamBubbleTest, OnlyTheUsersGesturesReport) {
    auto* bubble = make(std::nullopt, 200, "circle");
    std::vector<double> sizes;
    std::vector<int> fades;
    bubble->onBaseSizeChanged = [&](double size) { sizes.push_back(size); };
    bubble->onFadeIntensityChanged = [&](int value) { fades.push_back(value); };
    bubble->setBaseSize(300);
    bubble->setFadeIntensity(70);
    EXPECT_TRUE(sizes.empty());
    EXPECT_TRUE(fades.empty());
    EXPECT_EQ(bubble->bubble()->fadeIntensity(), 70);

    bubble->bubble()->fadeSlider()->setDoubleValue(57.5);  // as a drag of the slider does
    EXPECT_EQ(fades, std::vector<int>{58});

    // The bottom-right grip of a 200 circle dragged 40 right and 40 down: 240, top edge kept.
    bubble->setBaseSize(200);
    bubble->setFrame(Rect{100, 100, 200, 200});
    drag(bubble->bubble(), Point{299, 101}, Point{339, 61});
    EXPECT_EQ(sizes, std::vector<double>{240});
    expectFrame(bubble->frame(), Rect{100, 60, 240, 240});
    EXPECT_EQ(bubble->baseSize(), 240);

    // Elsewhere the drag moves the window.
    drag(bubble->bubble(), Point{200, 250}, Point{230, 270});
    expectFrame(bubble->frame(), Rect{130, 80, 240, 240});
    EXPECT_EQ(sizes.size(), 1u);
}

TEST_F(WebcamBubbleTest, DraggingAStripAcrossTheMiddleRedocksItOnce) {
    auto* bubble = make(std::nullopt, 300, "screen-side-fade");
    bubble->applyScreenFadeLayout(Rect{0, 0, 1440, 900}, WebcamCorner::rightEdge);
    std::vector<WebcamCorner> sides;
    bubble->onScreenFadeSideChanged = [&](WebcamCorner side) { sides.push_back(side); };
    drag(bubble->bubble(), Point{1290, 450}, Point{690, 450});
    EXPECT_EQ(sides, std::vector<WebcamCorner>{WebcamCorner::leftEdge});
    EXPECT_EQ(bubble->fadeCorner(), WebcamCorner::leftEdge);
    expectFrame(bubble->frame(), Rect{0, 0, 300, 900});
    EXPECT_EQ(bubble->bubble()->closeChip()->x(), 10);  // the chip moved to the top left
}

TEST_F(WebcamBubbleTest, CameraPicturesPlaceholderAndClosing) {
    auto* first = make("fake0", 200, "circle");
    EXPECT_FALSE(first->bubble()->isPlaceholderVisible());
    ASSERT_TRUE(waitFor([&] { return first->bubble()->hasPicture(); }));

    // A second bubble leaves the first on screen, no longer shared; closing the first stops its camera.
    auto* second = make(std::nullopt, 200, "circle");
    EXPECT_EQ(WebcamBubbleWindow::shared(), second);
    WebcamBubbleView* firstView = first->bubble();
    first->close();
    EXPECT_TRUE(firstView->isPlaceholderVisible());
    EXPECT_FALSE(firstView->hasPicture());
    EXPECT_EQ(WebcamBubbleWindow::shared(), second);
    second->setDevice("gone");  // an unknown camera: the placeholder, no fall-back
    EXPECT_TRUE(second->bubble()->isPlaceholderVisible());
    second->close();
    EXPECT_EQ(WebcamBubbleWindow::shared(), nullptr);

    setenv("BRIMLARK_FAKE_CAMERAS", "", 1);  // no camera at all
    auto* none = make(std::nullopt, 200, "rounded-portrait-3x4");
    none->show();
    EXPECT_TRUE(none->bubble()->isPlaceholderVisible());
    EXPECT_EQ(none->bubble()->accessibleName(), "No camera");
    EXPECT_FALSE(none->bubble()->grab().isNull());
}

TEST_F(WebcamBubbleTest, TheSameCameraAgainKeepsItsSession) {
    auto* bubble = make("fake0", 200, "circle");
    ASSERT_TRUE(waitFor([&] { return bubble->bubble()->hasPicture(); }));
    bubble->setDevice("fake0");
    EXPECT_TRUE(bubble->bubble()->hasPicture());  // not restarted: the picture stays
    bubble->stopCamera();
    EXPECT_TRUE(bubble->bubble()->isPlaceholderVisible());
    EXPECT_FALSE(bubble->isClosed());
}

TEST_F(WebcamBubbleTest, TheRecordingsBubbleIsMadeRetargetedStoppedAndClosed) {
    EXPECT_FALSE(RecordingWebcamBubble::exists());
    RecordingWebcamBubble::show(WebcamBubbleLook{.deviceID = "fake0", .diameter = 1000, .shape = ""}, false);
    WebcamBubbleWindow* bubble = WebcamBubbleWindow::shared();
    ASSERT_TRUE(bubble);
    made.emplace_back(bubble);
    EXPECT_EQ(bubble->frame().width, 720);
    EXPECT_EQ(bubble->bubble()->currentDeviceID(), "fake0");

    // A window recording: the same bubble, re-targeted, its camera released for the webcam track.
    RecordingWebcamBubble::show(
        WebcamBubbleLook{.deviceID = "fake0", .diameter = 200, .shape = "rounded-portrait-3x4", .fadeIntensity = 80},
        true);
    EXPECT_EQ(WebcamBubbleWindow::shared(), bubble);
    EXPECT_EQ(bubble->shapePreset(), WebcamShapePreset::roundedPortrait3x4);
    EXPECT_EQ(bubble->bubble()->fadeIntensity(), 80);
    EXPECT_TRUE(bubble->bubble()->isPlaceholderVisible());

    RecordingWebcamBubble::close();
    EXPECT_FALSE(RecordingWebcamBubble::exists());
    EXPECT_TRUE(bubble->isClosed());
}
