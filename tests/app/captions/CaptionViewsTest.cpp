/*
 * Tests the two caption widgets: the overlay that paints the current caption over the player, and
 * the panel with its switch, template, position and size controls. Overlay tests set a track and a
 * time on a view placed over a black player, grab the result and look for the rows that hold light
 * pixels. Panel tests drive the controls as a user or a host would and compare their state with
 * what the callbacks logged. Configuring the panel must stay silent, while user actions must
 * report.
 */
#include "app/captions/CaptionControlsView.h"
#include "app/captions/CaptionOverlayView.h"
#include "app/controls/BrimlarkToggle.h"

#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <gtest/gtest.h>

namespace brimlark {
namespace {

// One caption from 1 to 3 s, so 2 s is its middle, clear of both fades.
CaptionTrack sampleTrack(CaptionStylePreset preset, std::optional<CaptionDisplayMode> mode) {
    CaptionTrack track;
    track.enabled = true;
    track.stylePreset = preset;
    track.displayMode = mode;
    CaptionSegment segment;
    segment.text = "Captions over the player";
    segment.startTime = 1;
    segment.endTime = 3;
    track.segments.push_back(segment);
    return track;
}

// The rows holding light pixels of a picture drawn on black: first and last.
std::pair<int, int> lightRows(const QImage& image, int threshold = 128) {
    // Stays at -1 when no pixel is light, which the tests use to recognise an empty picture. One
    // light pixel settles a row, so the inner loop can stop there.
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > threshold) {
                if (first < 0) first = y;
                last = y;
                break;
            }
    return {first, last};
}

// Renders without showing a window, as grab paints the widget and its children off screen. The
// view must be declared after the player: it is then destroyed first and leaves its parent before
// the parent deletes its children.
QImage overlayPicture(const CaptionTrack& track, double time, QSize size = {640, 360}) {
    QWidget player;
    player.setFixedSize(size);
    player.setAutoFillBackground(true);
    QPalette palette;
    // Black makes the light letters the only thing lightRows can find; dark rims and the dark
    // default box vanish into the background.
    palette.setColor(QPalette::Window, Qt::black);
    player.setPalette(palette);
    CaptionOverlayView view(&player);
    view.setGeometry(player.rect());
    view.setTrack(track);
    view.setCurrentTime(time);
    return player.grab().toImage();
}

TEST(CaptionOverlayView, PicturesPerTemplateAndModeSitAboveTheBottom) {
    for (CaptionStylePreset preset : kCaptionStylePresets)
        for (CaptionDisplayMode mode : kCaptionDisplayModes) {
            SCOPED_TRACE(captionRawValue(preset) + " " + captionRawValue(mode));
            const QImage picture = overlayPicture(sampleTrack(preset, mode), 2.0);
            const auto [first, last] = lightRows(picture);
            ASSERT_GE(first, 0) << "nothing drawn";
            // Bottom position: at least 0.08 × 360 = 28.8 points above the bottom edge.
            EXPECT_LE(last, 360 - 28);
            // The last light row must also lie below 360 - 28.8 - 60 = 271.2, so the text may not
            // float up into the middle of the picture.
            EXPECT_GT(last, 360 - 28.8 - 60);
        }
}

TEST(CaptionOverlayView, DrawsNothingWhenOffOutsideSegmentsOrForEmptyText) {
    CaptionTrack track = sampleTrack(CaptionStylePreset::clean, std::nullopt);
    EXPECT_EQ(lightRows(overlayPicture(track, 0.5)).first, -1);  // before the segment
    // The threshold of 1 instead of 128 catches even a faint trace of the caption at the first
    // instant of its fade.
    EXPECT_EQ(lightRows(overlayPicture(track, 1.0), 1).first, -1);  // at its start: fully transparent
    track.enabled = false;
    EXPECT_EQ(lightRows(overlayPicture(track, 2)).first, -1);
    CaptionTrack boxed = sampleTrack(CaptionStylePreset::boxed, std::nullopt);
    boxed.segments[0].text = "";
    // The boxed template on a white player: no box appears for an empty text.
    QImage white(640, 360, QImage::Format_ARGB32_Premultiplied);
    white.fill(Qt::white);
    {
        // The inner block ends the painter before the image is read below.
        QPainter painter(&white);
        CaptionOverlayView::drawSegment(painter, boxed.segments[0], CaptionStylePreset::boxed,
                                        CaptionDisplayMode::sentence, 1, white.size(), 2);
    }
    // Every fourth pixel in both directions is enough, because a box of any useful size covers
    // some of them.
    for (int y = 0; y < white.height(); y += 4)
        for (int x = 0; x < white.width(); x += 4) ASSERT_EQ(white.pixel(x, y), qRgb(255, 255, 255));
}

TEST(CaptionOverlayView, HostsShowAndHideIt) {
    CaptionOverlayView view;
    // The view starts hidden and setTrack alone decides from then on. isHidden tells what was
    // asked of the widget itself, so it does not depend on a parent being on screen.
    EXPECT_TRUE(view.isHidden());
    EXPECT_TRUE(view.testAttribute(Qt::WA_TransparentForMouseEvents));
    view.setTrack(sampleTrack(CaptionStylePreset::clean, std::nullopt));
    EXPECT_FALSE(view.isHidden());
    CaptionTrack off = sampleTrack(CaptionStylePreset::clean, std::nullopt);
    off.enabled = false;
    view.setTrack(off);
    EXPECT_TRUE(view.isHidden());
    // Taking the track away hides the view just as a disabled track does.
    view.setTrack(std::nullopt);
    EXPECT_TRUE(view.isHidden());
}

TEST(CaptionOverlayView, CleanCaptionDriftsDownIntoPlace) {
    const CaptionTrack track = sampleTrack(CaptionStylePreset::clean, std::nullopt);
    // The threshold drops to 60 because the caption begins transparent and may still be faint 0.14
    // s after its start. Both pictures use the same value so that their edges can be compared.
    const int early = lightRows(overlayPicture(track, 1.14), 60).second;
    const int rest = lightRows(overlayPicture(track, 1.5), 60).second;
    // 1 point above its resting place at 0.14 s (the light edge may round either way).
    EXPECT_GE(rest - early, 0);
    EXPECT_LE(rest - early, 2);
}

struct ControlsLog {
    std::vector<bool> toggles;
    int styleChanges = 0;
    std::vector<double> sizes;
    // The callbacks keep the address of this log, so it must stay in place for as long as the view
    // may call them.
    void attach(CaptionControlsView& view) {
        view.onToggle = [this](bool on) { toggles.push_back(on); };
        view.onStyleChanged = [this] { ++styleChanges; };
        view.onSizeChanged = [this](double size) { sizes.push_back(size); };
    }
};

TEST(CaptionControlsView, ConfigureShowsAStateWithoutCallbacks) {
    CaptionControlsView view;
    ControlsLog log;
    log.attach(view);
    struct Case {
        bool enabled;
        CaptionStylePreset preset;
        CaptionPosition position;
        // The scale handed in and the one the slider shows differ where the input is out of range:
        // 2.5 is held to 2.0 and 0.5 to 0.8, while 1.35 passes unchanged.
        double scale, shown;
    } cases[] = {{true, CaptionStylePreset::boxed, CaptionPosition::centerLower, 2.5, 2.0},
                 {false, CaptionStylePreset::punchy, CaptionPosition::lowerThirdRaised, 0.5, 0.8},
                 {true, CaptionStylePreset::clean, CaptionPosition::lowerThird, 1.35, 1.35}};
    for (const Case& c : cases) {
        view.configure(c.enabled, c.preset, c.position, c.scale);
        EXPECT_EQ(view.toggle()->isOn(), c.enabled);
        EXPECT_EQ(view.selectedPreset(), c.preset);
        EXPECT_EQ(view.selectedPosition(), c.position);
        EXPECT_DOUBLE_EQ(view.sizeValue(), c.shown);
        // The style controls follow the captions switch, but a disabled panel still takes over
        // preset, position and size, as the second case shows.
        for (QWidget* control : {static_cast<QWidget*>(view.templatePopup()), static_cast<QWidget*>(view.positionPopup()),
                                 static_cast<QWidget*>(view.sizeSlider())})
            EXPECT_EQ(control->isEnabled(), c.enabled);
    }
    // Checked after all three states, because a callback fired by configure would reach the host
    // as if the user had made the change.
    EXPECT_TRUE(log.toggles.empty());
    EXPECT_EQ(log.styleChanges, 0);
    EXPECT_TRUE(log.sizes.empty());
    EXPECT_TRUE(view.statusLabel()->isHidden());
    // Entry order matters, since the tests and the panel address entries by index.
    EXPECT_EQ(view.templatePopup()->itemText(4), "Boxed");
    EXPECT_EQ(view.positionPopup()->itemText(2), "Center");
}

TEST(CaptionControlsView, UserActionsReportThroughTheCallbacks) {
    CaptionControlsView view;
    ControlsLog log;
    log.attach(view);
    view.configure(true, CaptionStylePreset::social, CaptionPosition::lowerThird, 1.35);
    view.toggle()->activate();  // the user switches captions off
    EXPECT_EQ(log.toggles, std::vector<bool>{false});
    // The switch turns the style controls off by itself, without the host calling configure again.
    EXPECT_FALSE(view.templatePopup()->isEnabled());
    EXPECT_FALSE(view.sizeSlider()->isEnabled());
    view.toggle()->activate();
    EXPECT_EQ(log.toggles, (std::vector<bool>{false, true}));
    EXPECT_TRUE(view.positionPopup()->isEnabled());

    // Picking the entry already selected still reports a change.
    emit view.templatePopup()->activated(1);
    emit view.positionPopup()->activated(0);
    EXPECT_EQ(log.styleChanges, 2);

    // The slider counts in thousandths, so 1700 reports as 1.7. Each step reports at once rather
    // than only the final value.
    view.sizeSlider()->setValue(1700);
    view.sizeSlider()->setValue(1800);
    EXPECT_EQ(log.sizes, (std::vector<double>{1.7, 1.8}));
}

TEST(CaptionControlsView, BusyDisablesEverythingAndIdleKeepsTheStatus) {
    CaptionControlsView view;
    view.configure(true, CaptionStylePreset::clean, CaptionPosition::lowerThird, 1);
    view.setBusy(true);
    EXPECT_FALSE(view.toggle()->isEnabled());
    EXPECT_FALSE(view.templatePopup()->isEnabled());
    EXPECT_FALSE(view.sizeSlider()->isEnabled());
    EXPECT_FALSE(view.statusLabel()->isHidden());
    EXPECT_EQ(view.statusLabel()->text(), QString::fromUtf8("Generating captions\u2026"));
    // Leaving the busy state unlocks the controls but leaves the text, so that a host can replace
    // it with a result; only an empty status hides the line.
    view.setBusy(false);
    EXPECT_TRUE(view.toggle()->isEnabled());
    EXPECT_TRUE(view.templatePopup()->isEnabled());
    EXPECT_TRUE(view.sizeSlider()->isEnabled());
    EXPECT_EQ(view.statusLabel()->text(), QString::fromUtf8("Generating captions\u2026"));
    view.setStatus("");
    EXPECT_TRUE(view.statusLabel()->isHidden());

    // Off, busy and idle again: the style controls stay off.
    view.configure(false, CaptionStylePreset::clean, CaptionPosition::lowerThird, 1);
    view.setBusy(true);
    view.setBusy(false);
    EXPECT_TRUE(view.toggle()->isEnabled());
    EXPECT_FALSE(view.positionPopup()->isEnabled());
}

TEST(CaptionControlsView, PicturesOffOnAndBusy) {
    // The panel draws in each state at its own height, the status line only when busy.
    CaptionControlsView view;
    // With the width fixed, a difference in size between the pictures can only come from the
    // height.
    view.setFixedWidth(300);
    view.configure(false, CaptionStylePreset::clean, CaptionPosition::lowerThird, 1);
    view.adjustSize();
    const QImage off = view.grab().toImage();
    view.configure(true, CaptionStylePreset::clean, CaptionPosition::lowerThird, 1);
    const QImage on = view.grab().toImage();
    view.setBusy(true);
    // The status line has just appeared, so the panel needs a new height before it is grabbed;
    // otherwise the height comparison below would see the old one.
    view.adjustSize();
    const QImage busy = view.grab().toImage();
    EXPECT_FALSE(off.isNull());
    EXPECT_NE(off, on);
    EXPECT_GT(busy.height(), on.height());
}

} // namespace
} // namespace brimlark
