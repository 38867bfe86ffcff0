// The theme as drawn: stock widgets inside a dark surface (the dark look reaches each of them, those
// that join the surface later and a combo box's list window too, and none of them is drawn light),
// and the theme's fonts as the font system resolves them.
#include "ControlsTestSupport.h"
#include "DarkLookCheck.h"
#include "app/controls/DarkSurfaceLook.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QFontInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace brimlark;

TEST(DarkSurfaceLook, NoStockWidgetShowsLightNowOrLater) {
    QWidget surface;
    auto* column = new QVBoxLayout(&surface);
    auto* combo = new QComboBox;
    combo->addItems({"Default", "USB Headset"});
    auto* checked = new QPushButton("Circle");
    checked->setCheckable(true);
    checked->setChecked(true);
    auto* slider = new QSlider(Qt::Horizontal);
    auto* tool = new QToolButton;
    tool->setText("Tool");
    auto* field = new QLineEdit("text");
    std::vector<QWidget*> stock{combo, checked, new QPushButton("Cancel"), slider, tool, field};
    for (QWidget* widget : stock) column->addWidget(widget);
    applyDarkSurfaceLook(&surface);
    surface.show();
    test::drainEvents();

    // A row made after the look was applied, its buttons inside it, shown later (as the selection
    // overlay makes its button row).
    auto* row = new QWidget(&surface);
    auto* rowLayout = new QHBoxLayout(row);
    auto* late = new QPushButton("Capture", row);
    rowLayout->addWidget(late);
    row->show();
    test::drainEvents();
    stock.push_back(late);

    EXPECT_EQ(test::lightInDarkSurface(&surface), "");
    QWidget* list = combo->view()->window();
    ASSERT_NE(list, &surface);
    EXPECT_EQ(test::lightInDarkSurface(list), "") << "the combo box's list";
    for (QWidget* widget : stock) {
        EXPECT_LT(test::medianLightness(widget), 0.5) << widget->metaObject()->className();
        EXPECT_EQ(widget->style(), darkLookStyle()) << "the one style that paints from the palette";
    }
}

namespace {

// How many of the widget's pixels, as drawn, are of the accent's hue (its lighter and darker shades
// and its tints over the dark surface included): a blue selection has none.
int accentPixels(QWidget* widget) {
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const int accentHue = brimlarkAccent(Appearance::dark).hsvHue();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.hsvHue() >= 0 && std::abs(c.hsvHue() - accentHue) < 12 && c.hsvSaturationF() > 0.4 &&
                c.valueF() > 0.25)
                ++count;
        }
    return count;
}

} // namespace

// Selections, the focus ring and a slider's filled part take the orange accent, the chosen segment of
// a segmented control is filled with it (the others stay dark), and scroll bars are slim, with no
// arrow buttons, inside every dark surface.
TEST(DarkSurfaceLook, AccentForSelectionFocusSlidersAndSegmentsAndSlimScrollBars) {
    QWidget surface;
    surface.resize(360, 300);
    auto* column = new QVBoxLayout(&surface);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setValue(60);
    slider->setFixedWidth(200);
    auto* chosen = new QPushButton("Screenshots");
    chosen->setCheckable(true);
    chosen->setChecked(true);
    auto* other = new QPushButton("Recordings");
    other->setCheckable(true);
    auto* field = new QLineEdit("text");
    auto* scroll = new QScrollArea;
    auto* tall = new QWidget;
    tall->setFixedSize(200, 2000);
    scroll->setWidget(tall);
    scroll->setFixedHeight(80);
    for (QWidget* widget : std::initializer_list<QWidget*>{slider, chosen, other, field, scroll}) column->addWidget(widget);
    applyDarkSurfaceLook(&surface);
    ASSERT_TRUE(test::showActive(surface));
    field->setFocus(Qt::TabFocusReason);
    test::drainEvents();

    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::Link})
        EXPECT_EQ(field->palette().color(role), brimlarkAccent(Appearance::dark)) << role;
    EXPECT_GT(accentPixels(slider), 40) << "the filled part of the groove";
    EXPECT_GT(accentPixels(field), 40) << "the focus ring";
    EXPECT_GT(accentPixels(chosen), chosen->width() * chosen->height() / 2) << "the chosen segment";
    EXPECT_LT(test::medianLightness(chosen), 0.5) << "tinted, not a light patch";
    EXPECT_EQ(accentPixels(other), 0);
    EXPECT_LT(test::medianLightness(other), 0.5);

    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->width(), ThinScroller::width);
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.pageStep = bar->pageStep();
    for (QStyle::SubControl arrow : {QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine})
        EXPECT_TRUE(bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, arrow, bar).isEmpty()) << arrow;
}

// A family the theme names but the system lacks would fall back to some other face, a monospaced
// one included; the proportional fonts must resolve to proportional faces.
TEST(ThemeFonts, ProportionalAndMonospacedResolveAsAsked) {
    for (const QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::DemiBold}) {
        EXPECT_FALSE(QFontInfo(controlFont(12, weight)).fixedPitch()) << weight;
        EXPECT_TRUE(QFontInfo(controlFont(10, weight, true)).fixedPitch()) << weight;
    }
}
