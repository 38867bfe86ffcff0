// The webcam pickers, the recording controls island and the camera bubble inside a
// recording selection, on Qt's offscreen platform with the synthetic camera.
#include "app/capture-setup/RecordingControlsIsland.h"
#include "app/capture-setup/SelectionAccessories.h"
#include "app/capture-setup/SelectionOverlayView.h"
#include "app/capture-setup/WebcamPickers.h"
#include "app/controls/BrimlarkToggle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSlider>
#include <gtest/gtest.h>

#include <cstdlib>

using namespace brimlark;

namespace {

// Selection flags in the picker's own button order, where bottom-left is index 2 and top-right
// index 1. Comparing the whole vector also catches a mark that stays on the previous button when a
// new one is chosen.
std::vector<bool> marks(const WebcamPositionPicker& picker) {
    std::vector<bool> selected;
    for (const auto& [position, button] : picker.buttons()) selected.push_back(button->isSelected());
    return selected;
}

// A baseline with the camera on, from which each test changes a few fields. microphoneEnabled is
// not set here and keeps the struct's default.
RecordingOptions webcamOptions() {
    RecordingOptions options;
    options.webcamEnabled = true;
    options.webcamDeviceId = "default";
    options.webcamSize = 120;
    options.webcamShape = "circle";
    options.webcamPosition = "bottom-right";
    options.microphoneDeviceId = "default";
    return options;
}

} // namespace

TEST(WebcamPickersTest, PositionPickerMarksAndReports) {
    WebcamPositionPicker picker("bottom-left");
    EXPECT_EQ(marks(picker), (std::vector<bool>{false, false, true, false}));
    // The mark is also carried in the accessible description, so a screen reader can tell the
    // chosen button from the others, whose description stays empty.
    EXPECT_EQ(picker.buttons()[2].second->accessibleDescription(), "Selected");
    EXPECT_EQ(picker.buttons()[0].second->accessibleDescription(), "");
    EXPECT_EQ(picker.sizeHint(), QSize(146, 32));

    // "left-edge" is a valid setting with no button of its own: nothing is marked, with no
    // fallback to a corner, and title() hands the text back unchanged.
    WebcamPositionPicker edge("left-edge");
    EXPECT_EQ(marks(edge), (std::vector<bool>(4, false)));
    std::vector<std::string> reported;
    edge.onChange = [&](const std::string& position) { reported.push_back(position); };
    edge.buttons()[1].second->activate();  // "Top Right", as a click or Space does
    edge.buttons()[1].second->activate();  // the chosen one again still reports
    EXPECT_EQ(reported, (std::vector<std::string>{"top-right", "top-right"}));
    EXPECT_EQ(marks(edge), (std::vector<bool>{false, true, false, false}));
    // QColor keeps its channels as 16-bit integers, so 0.45 does not come back exactly and needs a
    // tolerance.
    EXPECT_NEAR(edge.buttons()[1].second->background().alphaF(), 0.45, 0.002);
    EXPECT_EQ(edge.buttons()[0].second->background(), QColor(255, 255, 255, 20));
    EXPECT_EQ(WebcamPositionPicker::title("top-left"), "Top Left");
    EXPECT_EQ(WebcamPositionPicker::title("left-edge"), "left-edge");
}

TEST(WebcamPickersTest, ShapePicker) {
    // The fade preset has no button, so neither is marked until the user picks one. The second
    // button stands for the 3:4 portrait shape although its tooltip says "Rectangle".
    WebcamShapeIconPicker fade(WebcamShapePreset::screenSideFade);
    EXPECT_FALSE(fade.buttons()[0].second->isSelected());
    EXPECT_FALSE(fade.buttons()[1].second->isSelected());
    EXPECT_EQ(fade.sizeHint(), QSize(70, 32));
    std::vector<WebcamShapePreset> reported;
    fade.onChange = [&](WebcamShapePreset shape) { reported.push_back(shape); };
    fade.buttons()[1].second->activate();
    EXPECT_EQ(reported, std::vector<WebcamShapePreset>{WebcamShapePreset::roundedPortrait3x4});
    EXPECT_TRUE(fade.buttons()[1].second->isSelected());
    EXPECT_EQ(fade.buttons()[1].second->toolTip(), "Rectangle");
}

TEST(RecordingControlsIslandTest, SnapshotReadsTheControls) {
    RecordingOptions options = webcamOptions();
    // These values are ones the controls cannot show exactly. The microphone and the size are
    // replaced by what the control holds, while the shape and the position must come through the
    // snapshot untouched.
    options.microphoneDeviceId = "unplugged";
    options.webcamSize = 40;
    options.webcamShape = "screen-side-fade";
    options.webcamPosition = "left-edge";
    RecordingControlsIsland island(options, {});
    // With no devices given, the popup holds a single entry, so the id "unplugged" has nothing to
    // select and the snapshot reads "default" instead.
    EXPECT_EQ(island.micPopup()->count(), 1);
    EXPECT_EQ(island.micPopup()->itemText(0), "Default");
    island.micToggle()->activate();  // the user turns the microphone on
    RecordingOptions snapshot = island.snapshot();
    EXPECT_TRUE(snapshot.microphoneEnabled);
    EXPECT_EQ(snapshot.microphoneDeviceId, "default");
    EXPECT_EQ(snapshot.webcamSize, 88);  // the slider's range shows 40 as 88
    EXPECT_EQ(snapshot.webcamShape, "screen-side-fade");
    // The 3:4 segment is checked for the fade shape, yet the snapshot above still says
    // "screen-side-fade". Reading the shape back from the checked segment would silently change a
    // saved setting that the user never touched.
    EXPECT_TRUE(island.shapeSegment(1)->isChecked());
    EXPECT_EQ(snapshot.webcamPosition, "left-edge");
    for (const char* position : {"bottom-left", "bottom-right", "top-left", "top-right"})
        EXPECT_EQ(island.positionBackground(position), QColor(255, 255, 255, 20)) << position;

    // The other end of the slider: 1000 is held at 720, just as 40 was raised to 88. This time the
    // microphone id is in the list, so it is found and shown by its name.
    options.webcamSize = 1000;
    options.microphoneDeviceId = "mic-2";
    RecordingControlsIsland withDevices(options, {{"mic-1", "USB Mic", false}, {"mic-2", "iPhone Microphone", false}});
    EXPECT_EQ(withDevices.snapshot().webcamSize, 720);
    EXPECT_EQ(withDevices.micPopup()->currentText(), "iPhone Microphone");
    EXPECT_EQ(withDevices.snapshot().microphoneDeviceId, "mic-2");
}

TEST(RecordingControlsIslandTest, ControlsReportAndChangeTheOptions) {
    RecordingOptions options = webcamOptions();
    // 136 lies below the 220 that the 3:4 shape asks for, so the first click has to raise it.
    // Going back to the circle does not lower it again.
    options.webcamSize = 136;
    RecordingControlsIsland island(options, {});
    // Counts one report per user action. The 3:4 click changes both shape and size but adds only
    // one, so two shape clicks and two position clicks make 4, and the two webcam toggles below
    // make 6.
    int reports = 0;
    island.onOptionsChanged = [&] { ++reports; };

    island.shapeSegment(1)->click();  // "3:4" raises the size to 220
    EXPECT_EQ(island.snapshot().webcamShape, "rounded-portrait-3x4");
    EXPECT_EQ(island.snapshot().webcamSize, 220);
    island.shapeSegment(0)->click();
    EXPECT_EQ(island.snapshot().webcamShape, "circle");
    EXPECT_EQ(island.snapshot().webcamSize, 220);

    island.positionButton("top-left")->click();
    // Clicking the position already chosen changes nothing in the snapshot but is still reported.
    island.positionButton("top-left")->click();
    EXPECT_EQ(island.snapshot().webcamPosition, "top-left");
    EXPECT_EQ(island.positionBackground("top-left"), QColor::fromRgbF(1.0f, 0.482f, 0.2f, 0.45f));
    EXPECT_EQ(reports, 4);

    island.show();
    const int tall = island.sizeHint().height();
    island.webcamToggle()->activate();  // off: the second row goes and the island is shorter
    EXPECT_FALSE(island.snapshot().webcamEnabled);
    EXPECT_TRUE(island.webcamRow()->isHidden());
    EXPECT_LT(island.sizeHint().height(), tall);
    // Turning the webcam back on brings the row back with the position picked earlier; switching
    // off hides the settings and does not reset them.
    island.webcamToggle()->activate();
    EXPECT_FALSE(island.webcamRow()->isHidden());
    EXPECT_EQ(island.snapshot().webcamPosition, "top-left");
    EXPECT_EQ(reports, 6);
}

TEST(SelectionAccessoriesTest, TheBubbleFollowsTheSelectionAndTheIsland) {
    // The variable is process-wide, so it is set before the view and its accessories exist and
    // removed at the end, so that later tests do not see the fake camera.
    setenv("BRIMLARK_FAKE_CAMERAS", "fake0:Test Camera", 1);
    SelectionOverlayView view(SelectionMode::recording, true, RecordingOverlayStyle::classicIsland,
                              AspectRatioPreset::any, std::nullopt);
    view.resize(1280, 720);
    SelectionAccessories* accessories = SelectionAccessories::install(view, webcamOptions(), {});
    ASSERT_TRUE(accessories);
    view.show();
    ASSERT_TRUE(accessories->island());
    EXPECT_EQ(accessories->island()->y(), 28);
    EXPECT_EQ(accessories->island()->x(), (1280 - accessories->island()->width()) / 2);
    ASSERT_TRUE(accessories->bubble());
    EXPECT_TRUE(accessories->bubble()->isHidden());  // no selection yet

    // A selection 100, 100, 800 × 450 (y up): the bubble is 120 × 120 at 764, 116.
    view.model().mouseDown(Point{100, 100});
    view.model().mouseDragged(Point{900, 550});
    view.model().mouseUp(Point{900, 550});
    accessories->updateWebcamBubble();
    // The bubble sits 16 inside the bottom-right corner: x is 900 - 16 - 120 = 764 and y is 100 +
    // 16 = 116, measured upwards. toQt turns that into widget coordinates.
    EXPECT_EQ(accessories->bubble()->geometry(), view.toQt(Rect{764, 116, 120, 120}).toRect());
    EXPECT_TRUE(accessories->bubble()->isVisible());
    // Mouse events pass through the bubble, so it does not block work on the selection beneath it.
    EXPECT_TRUE(accessories->bubble()->testAttribute(Qt::WA_TransparentForMouseEvents));

    // The picture arrives through the event loop, which the test has to run itself. The 10 second
    // limit turns a camera that delivers nothing into a failed expectation below instead of a
    // hang.
    QElapsedTimer waited;
    waited.start();
    while (accessories->bubble()->isPlaceholderVisible() && waited.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_FALSE(accessories->bubble()->isPlaceholderVisible());  // the synthetic camera's picture

    // The size is the width, so the height is 220 × 4 / 3 = 293.333 and x becomes 900 - 16 - 220 =
    // 664. The click alone moves the bubble; updateWebcamBubble is not called here.
    accessories->island()->shapeSegment(1)->click();  // 3:4 at 220 in a 450-high selection
    EXPECT_EQ(accessories->bubble()->geometry(), view.toQt(Rect{664, 116, 220, 293.333}).toRect());

    accessories->island()->webcamToggle()->activate();  // off: the bubble goes, its camera stopped
    EXPECT_FALSE(accessories->bubble());
    accessories->island()->webcamToggle()->activate();
    ASSERT_TRUE(accessories->bubble());
    // Checked before any events are processed, since the first picture would take the placeholder
    // away.
    EXPECT_TRUE(accessories->bubble()->isPlaceholderVisible());  // a new bubble, camera starting anew
    EXPECT_EQ(accessories->options()->webcamShape, "rounded-portrait-3x4");
    unsetenv("BRIMLARK_FAKE_CAMERAS");
}
