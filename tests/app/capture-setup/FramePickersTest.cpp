// The background picker and the layout tiles offscreen: the tiles for each wallpaper count, the
// selection rule, picks and the image chooser, the tiles' look and keys.
#include "app/capture-setup/BackgroundPickerView.h"
#include "app/capture-setup/LayoutPresetButton.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"
#include "app/controls/Prompts.h"

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

using namespace brimlark;
using Type = SwatchKind::Type;

namespace {

// Covers the background picker, the layout tile and Qt's own image chooser. A picker is built from
// a style, a Prompts and a Sources; the tests press its tiles, then compare the reported style,
// the picker's own style and the row of selection marks, which have to agree. ScriptedPrompts
// stands in for the dialogs, answering with what the test put in it, while Thumbnails records
// requests without delivering an image. The picker borrows both, so they are declared before it.
// The chooser test instead opens a real QFileDialog and answers it from a timer.
class ScriptedPrompts final : public Prompts {
public:
    // Empty plays a user who cancels; a test sets a path to play a confirmed choice.
    std::optional<std::filesystem::path> answer;
    std::vector<QWidget*> presentedOn;
    int runAlert(const AlertRequest&) override { return -1; }
    std::optional<std::filesystem::path> chooseSaveFile(const SavePanelRequest&) override { return std::nullopt; }
    std::optional<std::filesystem::path> chooseImageFile(const ImageChooserRequest& request) override {
        presentedOn.push_back(request.presentingWindow);
        // Sits in the fake so that a request from the picker is checked whichever test triggers
        // it.
        EXPECT_EQ(request.acceptTitle, "Use Image");
        return answer;
    }
};

struct Thumbnails {
    std::vector<std::pair<std::string, double>> requests;
    // The thumbnail function keeps a pointer to this object, so a Thumbnails has to outlive the
    // picker using its sources. The wallpaper list is copied into its function and stays fixed.
    BackgroundPickerView::Sources sources(std::vector<std::string> wallpapers) {
        return {[wallpapers] { return wallpapers; }, [] { return std::optional<std::string>(); },
                [this](const std::string& path, double size, std::function<void(std::optional<QImage>)>) {
                    requests.emplace_back(path, size);
                    return std::optional<QImage>();
                }};
    }
};

// Numbers from 0: a count of 2 gives /w/0.png and /w/1.png, and 0 gives an empty list. The files
// need not exist, as the scripted sources do not open them.
std::vector<std::string> wallpapers(int count) {
    std::vector<std::string> list;
    for (int i = 0; i < count; ++i) list.push_back("/w/" + std::to_string(i) + ".png");
    return list;
}

// Overrides enabled as well as the background, so a test can have a background chosen while
// framing is off; the other values stay those of the default style.
FrameStyle styleWith(FrameBackground background, bool enabled = true) {
    FrameStyle style = FrameStyle::enabledDefault();
    style.background = std::move(background);
    style.enabled = enabled;
    return style;
}

// Reads the value through Qt's accessibility interface, as a screen reader would, rather than from
// isSelected().
QString accessibleValue(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Value);
}

// Gives one mark per tile in the order of swatches(), so comparing whole vectors also catches a
// tile wrongly left marked.
std::vector<bool> selection(const BackgroundPickerView& picker) {
    std::vector<bool> marks;
    for (const BackgroundSwatch* swatch : picker.swatches()) marks.push_back(swatch->isSelected());
    return marks;
}

} // namespace

TEST(BackgroundPickerTest, TilesByWallpaperCount) {
    struct Case {
        int wallpapers;
        std::vector<SwatchKind> kinds;
        int spacers;
    };
    // Seven wallpapers are offered but six are expected, so /w/6.png gets no tile.
    std::vector<SwatchKind> seven{{Type::desktop, {}}};
    for (int i = 0; i < 6; ++i) seven.push_back({Type::wallpaper, "/w/" + std::to_string(i) + ".png"});
    seven.push_back({Type::gradient, "aurora"});
    seven.push_back({Type::add, {}});
    // The spacers round the tiles up to a multiple of four: 9 + 3, 4 + 0 and 7 + 1. The solid
    // colours are there when no wallpaper is; a single wallpaper is enough to replace them.
    const Case cases[] = {
        {7, seven, 3},
        {1, {{Type::desktop, {}}, {Type::wallpaper, "/w/0.png"}, {Type::gradient, "aurora"}, {Type::add, {}}}, 0},
        {0,
         {{Type::desktop, {}}, {Type::solid, "#1F2228"}, {Type::solid, "#2A6FF3"}, {Type::solid, "#11998E"},
          {Type::solid, "#7C5CFF"}, {Type::gradient, "aurora"}, {Type::add, {}}},
         1},
    };
    for (const Case& c : cases) {
        // Built afresh for each case, so the requests counted at the end belong to this picker
        // alone.
        ScriptedPrompts prompts;
        Thumbnails thumbnails;
        BackgroundPickerView picker(FrameStyle::enabledDefault(), prompts, thumbnails.sources(wallpapers(c.wallpapers)));
        std::vector<SwatchKind> kinds;
        for (const BackgroundSwatch* swatch : picker.swatches()) kinds.push_back(swatch->kind());
        EXPECT_EQ(kinds, c.kinds) << c.wallpapers << " wallpapers";
        EXPECT_EQ(picker.spacerCount(), c.spacers) << c.wallpapers << " wallpapers";
        // Four to a row: the picker is as wide as four tiles and three gaps.
        picker.adjustSize();
        EXPECT_EQ(picker.sizeHint().width(), 4 * 56 + 3 * 10);
        // Every wallpaper tile asks for its thumbnail at 120.
        for (const auto& [path, size] : thumbnails.requests) EXPECT_EQ(size, 120);
        // Capped at six like the tiles, and zero without wallpapers: the desktop, colour, gradient
        // and add tiles ask for nothing from these sources.
        EXPECT_EQ(thumbnails.requests.size(), std::min<std::size_t>(c.wallpapers, 6));
    }
}

TEST(BackgroundPickerTest, SelectionRule) {
    struct Case {
        SwatchKind kind;
        FrameBackground background;
        bool selected;
    };
    // The types have to match before the texts count: an image whose path reads #2A6FF3 does not
    // select that colour. Colours ignore letter case, unlike paths. The add tile goes by type
    // alone, so an image from anywhere selects it.
    const Case cases[] = {
        {{Type::solid, "#2A6FF3"}, FrameBackground::solid("#2a6ff3"), true},
        {{Type::solid, "#2A6FF3"}, FrameBackground::solid("#2A6FF4"), false},
        {{Type::solid, "#2A6FF3"}, FrameBackground::image("#2A6FF3"), false},
        {{Type::wallpaper, "/w/a.png"}, FrameBackground::image("/w/a.png"), true},
        {{Type::wallpaper, "/w/a.png"}, FrameBackground::image("/w/A.png"), false},  // paths are exact
        {{Type::desktop, {}}, FrameBackground::desktop(), true},
        {{Type::desktop, {}}, FrameBackground::gradient("aurora"), false},
        {{Type::gradient, "aurora"}, FrameBackground::gradient("aurora"), true},
        {{Type::gradient, "aurora"}, FrameBackground::gradient("sunset"), false},
        {{Type::gradient, "aurora"}, FrameBackground::solid("aurora"), false},
        {{Type::add, {}}, FrameBackground::image("/anywhere/else.jpg"), true},
        {{Type::add, {}}, FrameBackground::desktop(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(swatchSelected(c.kind, c.background), c.selected)
            << c.kind.text << " against " << c.background.diagnosticLabel();

    ScriptedPrompts prompts;
    Thumbnails thumbnails;
    BackgroundPickerView picker(styleWith(FrameBackground::solid("#2a6ff3")), prompts, thumbnails.sources({}));
    // Without wallpapers the order is desktop, four colours, gradient, add, so the third mark is
    // #2A6FF3, matched from a lower-case style.
    EXPECT_EQ(selection(picker), (std::vector<bool>{false, false, true, false, false, false, false}));
    EXPECT_EQ(accessibleValue(picker.swatches()[2]), "Selected");
    EXPECT_EQ(accessibleValue(picker.swatches()[1]), "");
}

TEST(BackgroundPickerTest, APickEnablesTheStyleBeforeReportingIt) {
    ScriptedPrompts prompts;
    Thumbnails thumbnails;
    FrameStyle start = styleWith(FrameBackground::gradient("aurora"), false);
    start.padding = 0.123456;  // carried unchanged
    BackgroundPickerView picker(start, prompts, thumbnails.sources(wallpapers(2)));
    std::vector<FrameStyle> reported;
    picker.onStyleChanged = [&](const FrameStyle& style) { reported.push_back(style); };
    // The style's gradient is shown chosen even while framing is off.
    EXPECT_EQ(selection(picker), (std::vector<bool>{false, false, false, true, false}));

    QTest::mousePress(picker.swatches()[2], Qt::LeftButton);  // the second wallpaper, on press
    ASSERT_EQ(reported.size(), 1u);
    // Built from the starting style with two fields changed. Comparing whole styles therefore also
    // shows that padding and the rest come through the pick untouched.
    FrameStyle expected = start;
    expected.enabled = true;
    expected.background = FrameBackground::image("/w/1.png");
    EXPECT_EQ(reported[0], expected);
    EXPECT_EQ(picker.style(), expected);
    // The wallpaper and the chooser tile are both marked.
    EXPECT_EQ(selection(picker), (std::vector<bool>{false, false, true, false, true}));

    // Goes in through the accessibility press instead of the mouse; it has to report just as a
    // click does.
    picker.swatches()[0]->accessibilityPerformPress();  // the desktop tile
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[1].background, FrameBackground::desktop());
    EXPECT_EQ(selection(picker), (std::vector<bool>{true, false, false, false, false}));

    // The gradient the style started with can be had back.
    QTest::mousePress(picker.swatches()[3], Qt::LeftButton);
    ASSERT_EQ(reported.size(), 3u);
    EXPECT_EQ(reported[2].background, FrameBackground::gradient("aurora"));
    EXPECT_EQ(selection(picker), (std::vector<bool>{false, false, false, true, false}));
}

TEST(BackgroundPickerTest, TheChooserSelectsAConfirmedImageAndACancelChangesNothing) {
    ScriptedPrompts prompts;
    Thumbnails thumbnails;
    const FrameStyle start = styleWith(FrameBackground::solid("#11998E"), false);
    BackgroundPickerView picker(start, prompts, thumbnails.sources({}));
    int reports = 0;
    picker.onStyleChanged = [&](const FrameStyle&) { ++reports; };
    const auto before = selection(picker);

    // The scripted answer is still empty, so this press on the last tile, the chooser, ends in a
    // cancel. Framing must stay off too: enabling the style before the answer is known would show
    // in the comparison with start.
    QTest::mousePress(picker.swatches().back(), Qt::LeftButton);
    EXPECT_EQ(prompts.presentedOn, (std::vector<QWidget*>{nullptr}));  // no window: application-modal
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(picker.style(), start);
    EXPECT_EQ(selection(picker), before);

    QWidget window;
    picker.presentingWindow = &window;
    prompts.answer = std::filesystem::path("/home/someone/Pictures/fifo-or-folder");  // not opened here
    // Calls the picker directly rather than pressing the tile. The style, which began disabled,
    // has to be enabled along with the confirmed path.
    picker.pickCustomImage();
    EXPECT_EQ(prompts.presentedOn.back(), &window);
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(picker.style().enabled);
    EXPECT_EQ(picker.style().background, FrameBackground::image("/home/someone/Pictures/fifo-or-folder"));
    // No wallpaper tile stands for this path, so the chooser tile alone is marked, and the colour
    // marked before is released.
    EXPECT_EQ(selection(picker), (std::vector<bool>{false, false, false, false, false, false, true}));
}

TEST(BackgroundPickerTest, TheRingAndCheckMarkAsDrawn) {
    // A wallpaper pick marks its tile with a check and the chooser tile with the ring alone.
    ScriptedPrompts prompts;
    Thumbnails thumbnails;
    BackgroundPickerView picker(styleWith(FrameBackground::image("/w/0.png")), prompts, thumbnails.sources(wallpapers(1)));
    const QColor accent = brimlarkAccent(picker.swatches()[1]);
    // Renders the tile into an image and reads one pixel. The points count device pixels, so they
    // match the tile's own coordinates at a device pixel ratio of 1.
    const auto pixel = [](BackgroundSwatch* swatch, QPoint at) { return swatch->grab().toImage().pixelColor(at); };
    // Allows each channel to differ by less than 24 of 255, since antialiasing and blending can
    // shift a drawn colour a little.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 && std::abs(a.blue() - b.blue()) < 24;
    };
    // Inside the check mark's circle (top right), off the check itself; and on the ring (left edge).
    const QPoint inBadge(37, 13), onRing(1, 20);
    BackgroundSwatch* chooser = picker.swatches().back();
    EXPECT_TRUE(near(pixel(picker.swatches()[1], inBadge), accent));
    EXPECT_TRUE(near(pixel(picker.swatches()[1], onRing), accent));
    // An image background selects two tiles here, the matching wallpaper and the chooser; the
    // missing badge is what tells them apart on screen.
    EXPECT_FALSE(near(pixel(chooser, inBadge), accent));
    EXPECT_TRUE(near(pixel(chooser, onRing), accent));
    EXPECT_FALSE(near(pixel(picker.swatches()[0], onRing), accent));
    EXPECT_FALSE(near(pixel(picker.swatches()[2], onRing), accent));

    // A style on its default gradient marks the gradient's tile, check mark and all.
    BackgroundPickerView fresh(FrameStyle::enabledDefault(), prompts, thumbnails.sources(wallpapers(1)));
    BackgroundSwatch* gradient = fresh.swatches()[2];
    ASSERT_EQ(gradient->kind().type, Type::gradient);
    EXPECT_TRUE(near(pixel(gradient, inBadge), accent));
    EXPECT_TRUE(near(pixel(gradient, onRing), accent));
}

TEST(BackgroundPickerTest, HoverCursorAndPlainToolTips) {
    ScriptedPrompts prompts;
    Thumbnails thumbnails;
    const std::string markup = "/w/<b>bold &amp; \xc3\xa9<br>.png";  // a file name holds no slash
    BackgroundPickerView picker(FrameStyle::disabled(), prompts, thumbnails.sources({markup}));
    BackgroundSwatch* wallpaper = picker.swatches()[1];
    // Tool tips can be shown as rich text, so the tip is rendered as HTML and read back as plain
    // text. Were the name not escaped, the bold tag would vanish and the entity would turn into a
    // bare ampersand.
    QTextDocument shown;
    shown.setHtml(wallpaper->toolTip());
    EXPECT_EQ(shown.toPlainText(), QString::fromUtf8("<b>bold &amp; \xc3\xa9<br>.png"));
    EXPECT_EQ(picker.swatches()[0]->toolTip(), "Current Desktop");
    EXPECT_EQ(picker.swatches()[2]->toolTip(), "Aurora");
    EXPECT_EQ(picker.swatches().back()->toolTip(), "Custom image…");
    EXPECT_EQ(wallpaper->cursor().shape(), Qt::PointingHandCursor);

    // Sent by hand, so hover does not depend on where the platform's pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(wallpaper, &enter);
    EXPECT_TRUE(wallpaper->isHovering());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(wallpaper, &leave);
    EXPECT_FALSE(wallpaper->isHovering());
}

TEST(BackgroundPickerTest, AThumbnailArrivingAfterTheTileIsGoneIsDropped) {
    ScriptedPrompts prompts;
    // Holds the tile's completion callback outside the picker, so it can be called after the
    // picker is destroyed.
    std::function<void(std::optional<QImage>)> late;
    BackgroundPickerView::Sources sources{[] { return std::vector<std::string>{"/w/a.png"}; },
                                          [] { return std::optional<std::string>(); },
                                          [&](const std::string&, double, std::function<void(std::optional<QImage>)> done) {
                                              late = std::move(done);
                                              return std::optional<QImage>();
                                          }};
    auto picker = std::make_unique<BackgroundPickerView>(FrameStyle::disabled(), prompts, sources);
    // The request is made while the picker is being built; without a captured callback the rest
    // would test nothing.
    ASSERT_TRUE(late);
    QImage image(240, 160, QImage::Format_RGB32);
    image.fill(Qt::red);
    late(image);
    // Shows that the callback works while the tile lives. Otherwise the later call could pass
    // simply because the callback did nothing at all.
    ASSERT_TRUE(picker->swatches()[1]->thumb());
    picker.reset();
    late(image);  // no tile to store it in
}

TEST(LayoutPresetButtonTest, KeysAndPressChooseTheTile) {
    for (const FrameLayout layout : allFrameLayouts) {
        LayoutPresetButton tile(layout);
        tile.show();  // a hidden control takes no keys
        std::vector<FrameLayout> chosen;
        tile.onSelect = [&](FrameLayout l) { chosen.push_back(l); };
        QTest::keyClick(&tile, Qt::Key_Return);
        QTest::keyClick(&tile, Qt::Key_Space);
        // Qt gives the keypad's Enter a key code of its own, apart from Key_Return, so both need
        // trying.
        QTest::keyClick(&tile, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::mousePress(&tile, Qt::LeftButton, {}, QPoint(30, 23));
        QTest::mousePress(&tile, Qt::LeftButton, {}, QPoint(80, 23));  // outside: nothing
        // Four choices: Return, Space, keypad Enter and the press at the centre. The press at x =
        // 80 lies beyond the tile's width of 60 and must not add a fifth.
        EXPECT_EQ(chosen, std::vector<FrameLayout>(4, layout)) << LayoutPresetButton::title(layout).toStdString();
        EXPECT_EQ(tile.size(), QSize(60, 46));
        EXPECT_EQ(tile.toolTip(), LayoutPresetButton::title(layout));
        EXPECT_FALSE(symbolPixmap(LayoutPresetButton::symbolName(layout), QSize(19, 19), Qt::white).isNull());
    }
}

TEST(LayoutPresetButtonTest, SelectingTwiceChangesTheValueAndRepaintsOnce) {
    QWidget host;
    auto* tile = new LayoutPresetButton(FrameLayout::padded, &host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Lets the first paints of the newly shown window finish before counting starts, or they would
    // be taken for the effect of setSelected.
    QCoreApplication::processEvents();
    int paints = 0;
    struct PaintCounter : QObject {
        int* count;
        explicit PaintCounter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++*count;
            // False passes the event on, so the tile still paints while being counted.
            return false;
        }
    } counter(&paints);
    tile->installEventFilter(&counter);

    EXPECT_EQ(tile->iconTint(), whiteAlpha(0.75));
    EXPECT_EQ(accessibleValue(tile), "");
    tile->setSelected(true);
    QCoreApplication::processEvents();
    const int afterFirst = paints;
    // At least one, since the number of paint events for a change is up to Qt. The count is kept
    // to compare with after the repeated call.
    EXPECT_GE(afterFirst, 1);
    tile->setSelected(true);  // the same value: no repaint
    QCoreApplication::processEvents();
    EXPECT_EQ(paints, afterFirst);
    EXPECT_EQ(accessibleValue(tile), "Selected");
    EXPECT_EQ(tile->iconTint(), QColor(Qt::white));
    tile->setSelected(false);
    QCoreApplication::processEvents();
    EXPECT_GT(paints, afterFirst);
    EXPECT_EQ(accessibleValue(tile), "");
    EXPECT_EQ(tile->iconTint(), whiteAlpha(0.75));
}

TEST(ImageChooserTest, TheQtChooserOffersPicturesUnderUseImageAndACancelAnswersNone) {
    QWidget window;
    window.show();
    QtPrompts prompts(nullptr);
    QString accept, filter;
    // Starts at a value the test does not expect, so a dialog that was not seen cannot pass the
    // check below.
    Qt::WindowModality modality = Qt::NonModal;
    QWidget* parentWindow = nullptr;
    // Answers the chooser once it is open: notes what it shows, then cancels it.
    QTimer answer;
    // chooseImageFile blocks while the dialog is open, so the answer has to come from a timer
    // started beforehand. It fires every 10 ms until the dialog is the active modal widget.
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        answer.stop();
        accept = dialog->labelText(QFileDialog::Accept);
        filter = dialog->nameFilters().join(';');
        modality = dialog->windowModality();
        parentWindow = dialog->parentWidget();
        dialog->reject();
    });
    answer.start();
    // Just the presenting window is filled in; the Use Image label has to appear without the
    // caller setting it.
    ImageChooserRequest request;
    request.presentingWindow = &window;
    // Returns once the timer has rejected the dialog, and the empty result is how a cancel reaches
    // the caller. The captured values are filled in by then, so they are checked afterwards.
    EXPECT_FALSE(prompts.chooseImageFile(request));
    EXPECT_EQ(accept, "Use Image");
    for (const char* pattern : {"*.png", "*.jpg", "*.jpeg", "*.heic"}) EXPECT_TRUE(filter.contains(pattern)) << pattern;
    EXPECT_EQ(modality, Qt::WindowModal);
    EXPECT_EQ(parentWindow, &window);
}
