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
#include <QHBoxLayout>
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

namespace {
// A pixel of a widget as drawn, laid over the dark surfaces' window colour.
QColor shownAt(const QImage& drawn, int x, int y) {
    return test::shownOver(drawn.pixelColor(x, y), darkSurfacePalette().color(QPalette::Window));
}
} // namespace

// What a dark surface needs to be read before anyone touches it: an empty field shows its edge,
// segments side by side are one control rounded only at its ends, and an icon keeps clear of its title.
TEST(DarkSurfaceLook, FieldsShowTheirEdgeSegmentsJoinAndIconsKeepClearOfTitles) {
    QWidget surface;
    surface.resize(480, 200);
    auto* column = new QVBoxLayout(&surface);
    auto* field = new QLineEdit;
    field->setPlaceholderText("Search names and tags");
    field->setFixedHeight(34);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    QList<QAbstractButton*> buttons;
    for (const char* title : {"All", "Screenshots", "Recordings"}) {
        auto* segment = new QPushButton(title);
        segment->setCheckable(true);
        segments->addWidget(segment);
        buttons << segment;
    }
    buttons.front()->setChecked(true);
    joinSegments(buttons);
    QPixmap mark(16, 16);
    mark.fill(Qt::white);
    auto* withIcon = new QPushButton(QIcon(mark), "Take screenshot");
    withIcon->setIconSize(QSize(16, 16));
    column->addWidget(field);
    column->addLayout(segments);
    column->addWidget(withIcon, 0, Qt::AlignLeft);
    auto* other = new QPushButton("focus");
    column->addWidget(other);
    applyDarkSurfaceLook(&surface);
    ASSERT_TRUE(test::showActive(surface));
    other->setFocus();
    test::drainEvents();

    // The field without the focus: a visible pale edge around a fill a little lighter than the window.
    const QImage drawnField = field->grab().toImage();
    const double window = darkSurfacePalette().color(QPalette::Window).lightnessF();
    const int middle = drawnField.height() / 2;
    EXPECT_GT(shownAt(drawnField, 0, middle).lightnessF(), window + 0.08) << "the edge";
    EXPECT_GT(shownAt(drawnField, drawnField.width() / 2, 0).lightnessF(), window + 0.08) << "the edge";
    EXPECT_GE(shownAt(drawnField, drawnField.width() - 20, middle).lightnessF(), window) << "not near-black";

    // Its text starts well inside the edge, as in the review window's rounded fields, not 3 px
    // from it; and the longest text it shows stops as far from the other end.
    field->setText("MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM");
    field->setCursorPosition(0);
    test::drainEvents();
    const QImage typed = field->grab().toImage();
    const auto textIn = [&](int x) {
        for (int y = 4; y < typed.height() - 4; ++y)
            if (shownAt(typed, x, y).lightnessF() > 0.6) return true;
        return false;
    };
    int firstText = 2;  // past the rim
    while (firstText < typed.width() && !textIn(firstText)) ++firstText;
    EXPECT_GE(firstText, DarkLookStyle::fieldTextInset - 1) << "the text's first column";
    int lastText = typed.width() - 3;
    while (lastText > 0 && !textIn(lastText)) --lastText;
    EXPECT_LE(lastText, typed.width() - DarkLookStyle::fieldTextInset + 1) << "the text's last column";

    // Where two segments meet their corners are square: the top edge runs on to the end; only
    // the control's own ends are rounded.
    for (int i = 0; i < buttons.size(); ++i) {
        const QImage drawn = buttons[i]->grab().toImage();
        const QColor topMiddle = shownAt(drawn, drawn.width() / 2, 0);
        const bool leftRound = i == 0, rightRound = i + 1 == buttons.size();
        const auto corner = [&](int x) { return std::abs(shownAt(drawn, x, 0).lightnessF() - topMiddle.lightnessF()); };
        EXPECT_EQ(corner(1) > 0.02, leftRound) << i << " left";
        EXPECT_EQ(corner(drawn.width() - 2) > 0.02, rightRound) << i << " right";
    }

    // Between the icon's last column and the title's first, at least 6 columns of nothing but the button.
    const QImage drawn = withIcon->grab().toImage();
    const auto lit = [&](int x) {
        for (int y = 0; y < drawn.height(); ++y)
            if (shownAt(drawn, x, y).lightnessF() > 0.7) return true;
        return false;
    };
    int x = 0;
    while (x < drawn.width() && !lit(x)) ++x;   // the icon starts
    EXPECT_GE(x, 6) << "clear of the button's left edge";
    int right = drawn.width() - 1;
    while (right > 0 && !lit(right)) --right;
    EXPECT_LE(right, drawn.width() - 7) << "the title clear of the right edge";
    while (x < drawn.width() && lit(x)) ++x;    // and ends
    int gap = 0;
    while (x < drawn.width() && !lit(x)) ++x, ++gap;
    ASSERT_LT(x, drawn.width()) << "a title after the icon";
    EXPECT_GE(gap, 6);
}
