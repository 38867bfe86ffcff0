// controls-gallery — shows every shared control in each of its states on one dark window, with the
// popover menu open beside them.
//
//   controls-gallery               opens the window
//   controls-gallery --png FILE    writes a picture of the window and the open menu to FILE and exits

#include "tools/gallery-support/GalleryCaption.h"
#include "app/controls/BrimlarkSlider.h"
#include "app/controls/BrimlarkToggle.h"
#include "app/controls/DarkSurfaceLook.h"
#include "app/controls/GlassButton.h"
#include "app/controls/HUDPopover.h"
#include "app/controls/SettingsCard.h"
#include "app/controls/Theme.h"
#include "tools/gallery-support/SettleEvents.h"
#include "tools/tool-support/ToolMain.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

using namespace brimlark;

namespace {

// Used for both the anchor button and the popover, so the open menu lines up with the button it
// belongs to.
constexpr int menuWidth = 290;

// A titled group: a heading over a grid of (control, caption) cells.
class Group {
public:
    // Adds the heading and an empty grid to `column`, with a gap of 14 below that separates it
    // from the next group. The layout takes over the grid, so a Group is only a building aid: it
    // can be a local variable and go out of scope once its cells are added.
    Group(const QString& title, QVBoxLayout* column, QWidget* parent) : m_parent(parent) {
        column->addWidget(caption(title, parent, 13, 0.92));
        m_grid = new QGridLayout;
        m_grid->setHorizontalSpacing(18);
        m_grid->setVerticalSpacing(4);
        column->addLayout(m_grid);
        column->addSpacing(14);
    }
    // Puts the control in row 0 and its caption in row 1 of the same column, then moves one column
    // on: the third toggle, "mixed", lands at (0, 2) with its caption at (1, 2). The control comes
    // back with its own type, so a caller can go on setting it up or keep the pointer.
    template <class W> W* add(W* control, const QString& text) {
        m_grid->addWidget(control, 0, m_column, Qt::AlignHCenter | Qt::AlignVCenter);
        m_grid->addWidget(caption(text, m_parent), 1, m_column, Qt::AlignHCenter);
        ++m_column;
        return control;
    }

private:
    QWidget* m_parent;
    QGridLayout* m_grid;
    int m_column = 0;
};

// `parent` may be null: the microphone row of the settings card passes no parent.
BrimlarkToggle* toggle(Qt::CheckState state, bool enabled, QWidget* parent) {
    auto* t = new BrimlarkToggle(parent);
    t->setState(state);
    t->setEnabled(enabled);
    return t;
}

BrimlarkSlider* slider(double value, double minimum, double maximum, bool enabled, QWidget* parent) {
    auto* s = new BrimlarkSlider(parent);
    s->setFixedWidth(150);
    // The range goes in before the value, so that the value meets the range meant for it and not
    // the slider's initial one.
    s->setDoubleRange(minimum, maximum);
    s->setDoubleValue(value);
    s->setEnabled(enabled);
    return s;
}

// Builds a fresh list on each call, with actions that do nothing, so choosing a row has no effect
// on the gallery. The order of the entries matters to stageStates(), which picks its row by index.
// Designated initializers must follow the order in which the fields are declared.
std::vector<HUDPopoverEntry> sampleMenu() {
    auto noop = [] {};
    return {
        HUDPopoverEntry::section("Microphone"),
        HUDPopoverEntry::action({.title = "Built-in Microphone", .symbol = "mic.fill", .subtitle = "Default · 48 kHz",
                                 .isSelected = true, .action = noop}),
        HUDPopoverEntry::action({.title = "USB Headset", .symbol = "mic", .action = noop}),
        HUDPopoverEntry::action({.title = "Unplugged Interface", .symbol = "mic.slash", .subtitle = "Not connected",
                                 .isEnabled = false, .action = noop}),
        HUDPopoverEntry::header("Input level", "72%"),
        HUDPopoverEntry::slider({.value = 0.72, .minValue = 0, .maxValue = 1, .onChange = [](double) {}}),
        HUDPopoverEntry::separator(),
        HUDPopoverEntry::action({.title = "Row without a symbol", .action = noop}),
        HUDPopoverEntry::action({.title = "Discard Recording", .symbol = "trash",
                                 .role = HUDPopoverActionRole::destructive, .action = noop}),
        HUDPopoverEntry::action({.title = "Destructive and selected", .symbol = "xmark.circle.fill",
                                 .isSelected = true, .role = HUDPopoverActionRole::destructive, .action = noop}),
    };
}

// The constructor builds the groups on the left and the menu's anchor on the right, and keeps
// pointers to the widgets that are needed later. For a picture the calls go in order: show the
// window, showMenu(), stageStates(), picture(). The last two also work with no menu open and then
// leave out its part.
class Gallery : public QWidget {
public:
    Gallery() {
        setWindowTitle("Brimlark controls");
        applyDarkSurfaceLook(this);
        setAutoFillBackground(true);
        auto* columns = new QHBoxLayout(this);
        columns->setContentsMargins(24, 20, 24, 20);
        columns->setSpacing(32);

        auto* left = new QVBoxLayout;
        columns->addLayout(left);

        Group toggles("Toggle", left, this);
        toggles.add(toggle(Qt::Unchecked, true, this), "off");
        toggles.add(toggle(Qt::Checked, true, this), "on");
        toggles.add(toggle(Qt::PartiallyChecked, true, this), "mixed");
        toggles.add(toggle(Qt::Unchecked, false, this), "disabled off");
        toggles.add(toggle(Qt::Checked, false, this), "disabled on");
        m_focused = toggles.add(toggle(Qt::Checked, true, this), "keyboard focus");

        Group sliders("Slider", left, this);
        sliders.add(slider(0.35, 0, 1, true, this), "35%");
        sliders.add(slider(1, 0, 1, true, this), "full");
        sliders.add(slider(0.6, 0, 1, false, this), "disabled");
        // Minimum and maximum are both 1, so the span is 0 and the value 0.5 lies outside it. A
        // position worked out as (value - minimum) / span would divide by zero here, which makes
        // this the edge case to look at after a change to the slider.
        sliders.add(slider(0.5, 1, 1, true, this), "empty range");

        Group glass("Glass button", left, this);
        glass.add(new GlassButton("pencil.tip", "Pen", 40, this), "40 rest");
        auto* on = glass.add(new GlassButton("pencil.tip", "Pen", 40, this), "40 on");
        on->setOn(true);
        // This button and the next look like ones at rest until stageStates() sends them their
        // events; in the interactive window the real pointer has to do it.
        m_hovered = glass.add(new GlassButton("viewfinder", "Select", 40, this), "40 hover");
        m_pressed = glass.add(new GlassButton("viewfinder", "Select", 40, this), "40 pressed");
        glass.add(new GlassButton("chevron.left", "Back", 32, this), "32");
        glass.add(new GlassButton("doc.on.doc", "Copy", 28, this), "28");
        glass.add(new GlassButton("xmark", "Close", 22, this), "22");

        left->addWidget(caption("Settings card (the row \"Hidden row\" is hidden)", this, 13, 0.92));
        auto* quality = new QComboBox;
        quality->addItems({"High", "Medium", "Low"});
        auto* volume = new BrimlarkSlider;
        volume->setDoubleValue(0.6);
        auto* note = caption("A custom row holds any view with the card's insets.", nullptr, 11, 0.6);
        auto* hiddenToggle = new BrimlarkToggle;
        m_card = new SettingsCard({SettingsRow::standard("mic.fill", "Microphone", toggle(Qt::Checked, true, nullptr), false),
                                   SettingsRow::standard("speaker.wave.2", "System audio volume", volume, true),
                                   SettingsRow::standard("", "Hidden row", hiddenToggle, false),
                                   SettingsRow::standard("", "Video quality", quality, false),
                                   SettingsRow::custom(note, 10)},
                                  this);
        // Rows count from 0 in the list above: Microphone is 0, System audio volume 1, Hidden row
        // 2. A row inserted before it shifts this index.
        m_card->setRowVisible(2, false);
        m_card->setFixedWidth(400);
        left->addWidget(m_card);
        left->addStretch(1);

        // The menu opens above its anchor, into this column's free space.
        auto* right = new QVBoxLayout;
        columns->addLayout(right);
        right->addWidget(caption("Popover menu", this, 13, 0.92));
        // The stretch takes the spare height and pushes the button to the bottom, which is what
        // leaves room above it for the menu.
        right->addStretch(1);
        m_anchor = new QPushButton("Open menu", this);
        m_anchor->setFixedWidth(menuWidth);
        connect(m_anchor, &QPushButton::clicked, this, [this] { showMenu(); });
        right->addWidget(m_anchor);
        // expandedTo() takes the larger width and the larger height separately: a hint of 900 x
        // 700 would give 1120 x 700.
        resize(sizeHint().expandedTo(QSize(1120, 620)));
    }

    void showMenu() { HUDPopoverPresenter::show(sampleMenu(), m_anchor, menuWidth); }

    // Puts the mouse-only and focus looks on show: a hovered and a pressed glass button, a hovered
    // menu row and a focused toggle.
    void stageStates() {
        // sendEvent() delivers directly and at once, wherever the real cursor is, and does not
        // take ownership, so the events can live on the stack.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(m_hovered, &enter);
        QEnterEvent enterPressed(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(m_pressed, &enterPressed);
        // No release follows, so the button is still held down when the picture is taken. The
        // enter event comes first, as it would with a real pointer.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 20), m_pressed->mapToGlobal(QPointF(20, 20)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_pressed, &press);
        if (QWidget* menu = HUDPopoverPresenter::current()) {
            const auto rows = menu->findChildren<HUDPopoverRowView*>();
            // Index 1 needs at least two rows; with fewer, the hover is left out.
            if (rows.size() > 1) {
                QEnterEvent rowEnter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
                QApplication::sendEvent(rows[1], &rowEnter);
            }
        }
        // Without a window manager nothing activates the window; focus is only drawn in an active one.
        QApplication::setActiveWindow(this);
        // The reason is passed on to the toggle's focus event, and Tab marks the focus as coming
        // from the keyboard rather than from a click.
        m_focused->setFocus(Qt::TabFocusReason);
    }

    // The window with the open menu drawn where it opens over the anchor's column (on a small
    // screen, such as the offscreen platform's, the real menu may have been moved to fit).
    QImage picture() {
        QImage image = grab().toImage();
        if (QWidget* menu = HUDPopoverPresenter::current()) {
            // The anchor's rectangle in the window's own coordinates, which are also those of the
            // grabbed picture, so the placement worked out from it can be painted without
            // conversion.
            const QRect anchor(m_anchor->mapTo(this, QPoint(0, 0)), m_anchor->size());
            // The painter ends with this block, before the image is returned.
            QPainter painter(&image);
            painter.drawPixmap(HUDPopoverPresenter::placement(anchor, menu->size(), QRect()), menu->grab());
        }
        return image;
    }

private:
    // These pointers do not own their widgets: Qt's parent-child tree deletes them with the
    // window.
    BrimlarkToggle* m_focused = nullptr;
    GlassButton* m_hovered = nullptr;
    GlassButton* m_pressed = nullptr;
    SettingsCard* m_card = nullptr;
    QPushButton* m_anchor = nullptr;
};

} // namespace

static const char* const kUsage = "usage: controls-gallery [--png FILE]\n";

// Arguments are checked before QApplication exists, so a wrong command line is refused without a
// display. It also means that Qt's own options, such as -platform, are refused, because
// QApplication has not yet taken them out of argv.
static int runTool(int argc, char** argv) {
    QString pngPath;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // A final --png with no FILE after it fails the second test and ends in the usage message.
        // If the option is repeated, the last FILE counts.
        if (arg == "--png" && i + 1 < argc) {
            pngPath = QString::fromLocal8Bit(argv[++i]);
        } else {
            return brimlark::tools::refuseWithUsage(kUsage);
        }
    }

    QApplication app(argc, argv);

    // Comes after QApplication and before the first widget, so that the gallery is built with the
    // look in place.
    brimlark::installDarkLook();  // the application's own look

    // Declared after `app` and so destroyed before it, since widgets must not outlive the
    // QApplication.
    Gallery gallery;
    gallery.move(40, 40);
    gallery.show();
    // Gives the show and layout events time to run, so the anchor has its final place before the
    // menu is positioned by it.
    settleEvents(100);
    gallery.showMenu();
    // Without a FILE the window stays interactive and no state is staged; the event loop's result
    // becomes the exit status.
    if (pngPath.isEmpty()) return QApplication::exec();

    // The menu must already be open here, or no row would get its hover.
    gallery.stageStates();
    settleEvents(400); // animations (pressed scale) run to their end
    // The format is named, so FILE's extension does not decide it.
    if (!gallery.picture().save(pngPath, "PNG")) {
        std::fprintf(stderr, "controls-gallery: cannot write %s; check that its folder exists and is writable\n",
                     qPrintable(pngPath));
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    return brimlark::tools::toolMain("controls-gallery", argc, argv, [] { return std::string(kUsage); }, [&] { return runTool(argc, argv); });
}
