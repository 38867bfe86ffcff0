// The theme as drawn: stock widgets inside a dark surface (the dark look reaches each of them, those
// that join the surface later and a combo box's list window too, and none of them is drawn light),
// and the theme's fonts as the font system resolves them.
#include "ControlsTestSupport.h"
#include "DarkLookCheck.h"
#include "app/controls/DarkSurfaceLook.h"

#include <QAbstractItemView>
#include <QComboBox>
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
        EXPECT_EQ(widget->style()->name(), "fusion") << "a style that paints from the palette";
    }
}

// A family the theme names but the system lacks would fall back to some other face, a monospaced
// one included; the proportional fonts must resolve to proportional faces.
TEST(ThemeFonts, ProportionalAndMonospacedResolveAsAsked) {
    for (const QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::DemiBold}) {
        EXPECT_FALSE(QFontInfo(controlFont(12, weight)).fixedPitch()) << weight;
        EXPECT_TRUE(QFontInfo(controlFont(10, weight, true)).fixedPitch()) << weight;
    }
}
