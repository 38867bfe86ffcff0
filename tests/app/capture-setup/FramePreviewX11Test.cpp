// The frame preview on the test environment's X server: a recording overlay with an enabled frame
// style over a screen of one colour shows the framed snapshot above its selection, and neither the
// overlay nor the preview itself is in that snapshot or in a capture that leaves our windows out.
#include "app/capture-setup/FramePreviewWindow.h"
#include "app/capture-setup/SelectionAccessories.h"
#include "app/capture-setup/SelectionOverlayController.h"
#include "app/capture-setup/SelectionOverlayView.h"
#include "app/controls/CaptureExclusion.h"
#include "platform/capture/ScreenSnapshot.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace brimlark;

namespace {

const QColor kScreenColour(200, 50, 150);
const QColor kBackground(0x2A, 0x6F, 0xF3);

class ColourWindow : public QWidget {
public:
    explicit ColourWindow(const QRect& geometry) : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint) {
        setGeometry(geometry);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kScreenColour); }
};

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 && std::abs(a.blue() - b.blue()) <= 6;
}

} // namespace

TEST(FramePreviewX11, TheFramedSnapshotShowsOverTheSelection) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect geometry = screen->geometry();
    ColourWindow colour(geometry);
    colour.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&colour));

    FrameStyle style;
    style.enabled = true;
    style.background = FrameBackground::solid("#2A6FF3");
    style.padding = 0.06;
    RecordingOptions options;
    options.frameStyle = style;
    SelectionOverlayController overlay;
    overlay.begin({.mode = SelectionMode::recording,
                   .initialOptions = options,
                   .initialRect = Rect{300, 200, 600, 400}},
                  [](std::optional<SelectionOverlayController::Outcome>) {});
    ASSERT_TRUE(overlay.window());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay.window()));
    SelectionAccessories* accessories = SelectionAccessories::of(overlay.view());
    ASSERT_TRUE(accessories);
    accessories->updateFramePreview();  // what a release in the overlay does

    FramePreviewWindow* preview = accessories->framePreview();
    ASSERT_TRUE(preview);
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->isVisible() && !preview->isCapturing(); }, 10000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preview->window()));
    ASSERT_TRUE(preview->placedFrame());
    EXPECT_EQ(preview->previewImage().size(), QSize(648, 448));

    // On screen: the frame's background at the preview's edge and the live screen in its card —
    // the colour under the overlay, not the overlay's dimming.
    const QRect placed = preview->window()->geometry();
    EXPECT_EQ(placed.size(), QSize(648, 448));
    QImage onScreen;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        onScreen = screen->grabWindow(0).toImage();
        return near(onScreen.pixelColor(placed.x() + 6, placed.center().y()), kBackground);
    }, 10000)) << onScreen.pixelColor(placed.x() + 6, placed.center().y()).name().toStdString();
    EXPECT_TRUE(near(onScreen.pixelColor(placed.center()), kScreenColour))
        << onScreen.pixelColor(placed.center()).name().toStdString();

    // A capture leaving our windows out sees the screen where the preview is.
    std::vector<std::uint32_t> leftOut = CaptureExclusion::excludedWindowIds();
    leftOut.push_back(static_cast<std::uint32_t>(overlay.window()->winId()));
    const auto picture = platform::grabScreenArea(
        Rect{double(placed.x()), double(placed.y()), double(placed.width()), double(placed.height())}, leftOut);
    ASSERT_EQ(picture.width, 648);
    const std::uint8_t* edge = picture.pixels.data() + (std::size_t(224) * 648 + 6) * 4;  // B G R X
    EXPECT_TRUE(near(QColor(edge[2], edge[1], edge[0]), kScreenColour))
        << QColor(edge[2], edge[1], edge[0]).name().toStdString();

    // A style change recomposes from the kept snapshot: the card still shows the screen, not itself.
    style.background = FrameBackground::solid("#11998E");
    options.frameStyle = style;
    preview->update(*preview->snapshotRect(), style);
    EXPECT_EQ(preview->updateToken(), 1);
    EXPECT_TRUE(near(preview->previewImage().pixelColor(324, 224), kScreenColour));
    EXPECT_TRUE(near(preview->previewImage().pixelColor(6, 224), QColor(0x11, 0x99, 0x8E)));

    // Ending the overlay closes the preview.
    QPointer<FramePreviewWindow> watched = preview;
    overlay.finish(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watched; }, 10000));
    EXPECT_EQ(FramePreviewWindow::shared(), nullptr);
}
