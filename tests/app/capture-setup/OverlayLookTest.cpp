// The selection overlays as a user sees them, on Qt's offscreen platform: nothing light on the
// dimmed screen (the controls island with its webcam row, the Cancel/Capture row), and the aspect
// sheet at its full size, centred under the selection, clear of the size badge.
#include "app/capture-setup/AspectSheet.h"
#include "app/capture-setup/RecordingControlsIsland.h"
#include "app/capture-setup/SelectionAccessories.h"
#include "app/capture-setup/SelectionOverlayView.h"
#include "app/controls/ControlsTestSupport.h"
#include "app/controls/DarkLookCheck.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace brimlark;

namespace {

// Sends the press, move and release straight to the view in its own coordinates, then drains the
// event queue so that whatever the release sets off is in place before the caller looks.
void drag(SelectionOverlayView& view, QPoint from, QPoint to) {
    QTest::mousePress(&view, Qt::LeftButton, {}, from);
    QTest::mouseMove(&view, to);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, to);
    test::drainEvents();
}

} // namespace

// Runs the same drag on a recording overlay and on a screenshot overlay and looks for light areas
// in each, first over the whole view and then control by control.
TEST(OverlayLook, NothingLightOnTheDimmedScreen) {
    // Set before the view is built and unset only after the inner scope has destroyed it, so the
    // view never outlives its synthetic camera.
    setenv("BRIMLARK_FAKE_CAMERAS", "fake0:Test Camera", 1);
    {
        SelectionOverlayView view(SelectionMode::recording, true, RecordingOverlayStyle::classicIsland,
                                  AspectRatioPreset::any, std::nullopt);
        view.resize(1280, 720);
        RecordingOptions options;
        options.webcamEnabled = true;
        options.webcamSize = 136;
        options.webcamShape = "circle";
        options.webcamPosition = "bottom-right";
        options.microphoneDeviceId = "default";
        SelectionAccessories* accessories =
            SelectionAccessories::install(view, options, {AudioDevice{"usb", "USB Headset", false}});
        view.show();
        drag(view, {100, 100}, {740, 460});
        RecordingControlsIsland* island = accessories->island();
        ASSERT_TRUE(island);
        ASSERT_TRUE(island->webcamRow()->isVisible());
        EXPECT_EQ(test::lightInDarkSurface(&view), "");
        // A combo box's drop-down list lives in a window of its own, so the check of the view
        // above does not reach it.
        EXPECT_EQ(test::lightInDarkSurface(island->micPopup()->view()->window()), "")
            << "the microphone list";
        // The median leaves room for light glyphs and knobs on a control: they may be bright as
        // long as they cover less than half of it.
        for (QWidget* stock : std::vector<QWidget*>{island->micPopup(), island->shapeSegment(0), island->shapeSegment(1),
                                                    island->webcamSizeSlider(), island->positionButton("top-left")})
            EXPECT_LT(test::medianLightness(stock), 0.5) << stock->metaObject()->className();
    }
    unsetenv("BRIMLARK_FAKE_CAMERAS");

    SelectionOverlayView screenshot(SelectionMode::screenshot, true, RecordingOverlayStyle::classicIsland,
                                    AspectRatioPreset::any, std::nullopt);
    screenshot.resize(1280, 720);
    screenshot.show();
    drag(screenshot, {100, 100}, {740, 460});
    ASSERT_TRUE(screenshot.confirmButton());
    EXPECT_EQ(test::lightInDarkSurface(&screenshot), "");
    for (QWidget* button : std::vector<QWidget*>{screenshot.cancelButton(), screenshot.confirmButton()})
        EXPECT_LT(test::medianLightness(button), 0.5);
}

TEST(OverlayLook, TheAspectSheetIsCentredUnderTheSelectionAndTheSizeBadgeStaysReadable) {
    struct Case {
        const char* name;
        QPoint from, to;
    };
    // The view is 1280 x 800. The first selection is centred at (640, 400); the second ends 10
    // above the bottom edge, which leaves no room for a sheet below it; the third is 120 wide and
    // starts at x = 0, where a sheet wider than that cannot be centred under it.
    for (const Case& c : std::vector<Case>{
             {"mid-screen, 576 x 324", {352, 238}, {928, 562}},
             {"near the bottom: the sheet is held 16 above it", {352, 500}, {928, 790}},
             {"narrow, at the left edge", {0, 200}, {120, 300}},
         }) {
        SCOPED_TRACE(c.name);
        SelectionOverlayView view(SelectionMode::recording, false, RecordingOverlayStyle::aspectSheet,
                                  AspectRatioPreset::any, std::nullopt);
        view.resize(1280, 800);
        view.show();
        drag(view, c.from, c.to);
        AspectRatioSheetView* sheet = view.aspectSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->size(), QSize(AspectRatioSheetView::sheetWidth, AspectRatioSheetView::sheetHeight));
        const Rect selection = *view.model().pendingRect();
        // True for the first two cases (minX 352) and false for the one at the left edge (minX 0).
        if (selection.minX() > 300) {
            // QRect's centre is (left + right) / 2 with right = left + width - 1, so for an even
            // width it lies one short of the true middle. A sheet 400 wide at x = 440 has right
            // 839 and centre 639; adding 1 gives 640, the middle of 352 to 928.
            EXPECT_EQ(sheet->geometry().center().x() + 1, int(selection.midX())) << "centred under the selection";
        }
        const QRectF badge = view.sizeBadgeArea(selection);
        EXPECT_FALSE(badge.intersects(QRectF(sheet->geometry()))) << "the badge is not under the sheet";
        EXPECT_TRUE(QRectF(view.rect()).contains(badge));
        // Clear of the lower-left corner's handle (radius 5), yet beside that corner.
        const QPointF corner(selection.minX(), view.height() - selection.minY());
        // The square reaches 6 to each side of the corner, one more than the handle's radius. The
        // selection's y runs upwards and the view's downwards, hence the height minus minY for the
        // corner.
        EXPECT_FALSE(badge.intersects(QRectF(corner - QPointF(6, 6), QSizeF(12, 12)))) << "under the corner handle";
        EXPECT_LE(badge.left() - corner.x(), 10) << "beside the corner";
        // Inside the corner, or (where the sheet covers that too) just above the sheet.
        const bool inCorner = badge.bottom() <= corner.y() && corner.y() - badge.bottom() <= 12;
        // The distance is taken both ways, but the overlap check above has already ruled out a
        // badge lying on the sheet itself.
        const bool onTheSheet = std::abs(sheet->geometry().top() - badge.bottom()) <= 8;
        EXPECT_TRUE(inCorner || onTheSheet) << "no further than it must";
    }
}
