// The theme's section of the review gallery: tab buttons and selection chips in each state (hover
// through synthetic pointer events), the theme's colours, and a long list in a scroll area with the
// thin scroll bars.
#include "GallerySections.h"

#include "app/controls/ReviewFlippedView.h"
#include "app/controls/ReviewPillControls.h"
#include "app/controls/ReviewTheme.h"
#include "app/controls/Theme.h"
#include "app/controls/ThinScroller.h"

#include <QApplication>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace brimlark;

namespace {

// The defaults make the small captions under the controls; headings pass 13, 0.92 and DemiBold.
// Plain text format keeps a caption from being read as markup.
QLabel* note(const QString& text, QWidget* parent, double size = 11, double alpha = 0.6,
             QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(controlFont(size, weight));
    label->setStyleSheet(QString("color: rgba(255, 255, 255, %1);").arg(alpha));
    return label;
}

// A left press as the pointer gives it.
void press(QWidget* control) {
    // The point is in the control's own coordinates and has to lie inside it. sendEvent delivers
    // before it returns, so the event can live on the stack. No release follows the press.
    const QPointF at(6, 6);
    QMouseEvent down(QEvent::MouseButtonPress, at, control->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(control, &down);
}

// Hover is only ever set by the pointer: send the enter event a real pointer would.
void hover(QWidget* control) {
    // The event goes straight to the control, so the real pointer stays where it is and several
    // controls can show hover at once.
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), control->mapToGlobal(QPointF(4, 4)));
    QApplication::sendEvent(control, &enter);
}

// A fixed-size colour chip over its name. Red, green and blue go into the style sheet as 0 to 255
// but alpha as 0 to 1, so opaque white becomes rgba(255, 255, 255, 1).
QWidget* swatch(const QColor& colour, const QString& name, QWidget* parent) {
    auto* cell = new QWidget(parent);
    auto* column = new QVBoxLayout(cell);
    column->setContentsMargins(0, 0, 0, 0);
    auto* chip = new QLabel(cell);
    chip->setFixedSize(56, 28);
    chip->setStyleSheet(QString("background: rgba(%1, %2, %3, %4); border: 1px solid rgba(255, 255, 255, 0.15);"
                                " border-radius: 6px;")
                            .arg(colour.red())
                            .arg(colour.green())
                            .arg(colour.blue())
                            .arg(colour.alphaF()));
    column->addWidget(chip, 0, Qt::AlignHCenter);
    column->addWidget(note(name, cell), 0, Qt::AlignHCenter);
    return cell;
}

} // namespace

// Stacks four headed blocks in one column. The widgets belong to `section` or to a child of it, so
// deleting the section frees them all. Pointer events and scrolling are only queued here; they
// take effect once the event loop runs, after the section is returned.
QWidget* themeControlsSection(QWidget* parent) {
    auto* section = new QWidget(parent);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    column->addWidget(note("Tab buttons", section, 13, 0.92, QFont::DemiBold));
    auto* tabs = new QGridLayout;
    tabs->setHorizontalSpacing(14);
    // One row per grid column: the button above, its state's caption below. `selected` is set
    // directly, while `hovered` and `pressed` are brought about by events.
    const struct {
        const char* title;
        const char* state;
        bool selected;
        bool hovered;
        bool pressed;
    } tabStates[] = {
        {"Details", "rest", false, false, false},
        {"Transcript", "hover", false, true, false},
        {"Comments", "selected", true, false, false},
        {"Sharing", "selected, hover", true, true, false},
        {"Notes", "pressed: selects", false, true, true},
    };
    int at = 0;
    for (const auto& state : tabStates) {
        auto* tab = new ReviewTabButton(state.title, section);
        tab->setSelected(state.selected);
        // The demo flips the selection itself in the handler. "Notes" starts unselected, so its
        // one press leaves it selected.
        tab->onClick = [tab] { tab->setSelected(!tab->isSelected()); };
        // Queued for the next turn of the event loop, when the tab is no longer being set up. The
        // tab is also the timer's context, so the call is dropped if the tab is deleted first.
        // Hover is queued before the press, in the order a real pointer would give.
        if (state.hovered) QTimer::singleShot(0, tab, [tab] { hover(tab); });
        if (state.pressed) QTimer::singleShot(0, tab, [tab] { press(tab); });
        tabs->addWidget(tab, 0, at, Qt::AlignCenter);
        tabs->addWidget(note(state.state, section), 1, at, Qt::AlignCenter);
        ++at;
    }
    auto* disabledTab = new ReviewTabButton("Disabled", section);
    disabledTab->setEnabled(false);
    // After the five states `at` is 5, so the disabled tab takes the sixth column.
    tabs->addWidget(disabledTab, 0, at, Qt::AlignCenter);
    tabs->addWidget(note("disabled", section), 1, at, Qt::AlignCenter);
    column->addLayout(tabs);

    column->addWidget(note("Selection chips", section, 13, 0.92, QFont::DemiBold));
    auto* chips = new QGridLayout;
    chips->setHorizontalSpacing(14);
    // Besides the pointer states, the rows cover a title that does not fit and a symbol name that
    // is not known.
    const struct {
        const char* symbol;
        const char* title;
        const char* state;
        bool hovered;
        bool pressed;
    } chipStates[] = {
        {"globe", "Public", "rest", false, false},
        {"link", "Anyone with the link", "hover", true, false},
        {"lock", "Only me — a title too long for the chip", "truncated", false, false},
        {"no.such.symbol", "Team", "unknown symbol", false, false},
        {"globe", "Public", "pressed: picks next", true, true},
    };
    // The counter starts again because the chips have a grid of their own.
    at = 0;
    for (const auto& state : chipStates) {
        auto* chip = new ReviewSelectionChip(state.symbol, state.title, section);
        // The fixed width is what makes the long "Only me" title too wide; without it the chip
        // could grow to fit.
        chip->setFixedWidth(150);
        // A press picks the next visibility, as the sharing header's menu would.
        chip->onClick = [chip] {
            // The choice goes back and forth between two: globe "Public" becomes "Team", and any
            // other symbol becomes "Public". The last chip starts at globe, so its one press
            // leaves it on "Team".
            const bool isPublic = chip->symbol() == "globe";
            chip->updateContent(isPublic ? "person.2" : "globe", isPublic ? "Team" : "Public");
        };
        if (state.hovered) QTimer::singleShot(0, chip, [chip] { hover(chip); });
        if (state.pressed) QTimer::singleShot(0, chip, [chip] { press(chip); });
        chips->addWidget(chip, 0, at, Qt::AlignCenter);
        chips->addWidget(note(state.state, section), 1, at, Qt::AlignCenter);
        ++at;
    }
    column->addLayout(chips);

    column->addWidget(note("Colours", section, 13, 0.92, QFont::DemiBold));
    auto* colours = new QHBoxLayout;
    colours->addWidget(swatch(ReviewTheme::windowBackground(), "window", section));
    colours->addWidget(swatch(ReviewTheme::sidebarBackground(), "sidebar", section));
    colours->addWidget(swatch(ReviewTheme::fieldFill(), "field", section));
    colours->addWidget(swatch(ReviewTheme::accent(), "accent", section));
    colours->addWidget(swatch(ReviewTheme::destructive(), "destructive", section));
    colours->addStretch(1);
    column->addLayout(colours);

    column->addWidget(note("Long list with the thin scroll bar; the short one fits and shows none", section, 13, 0.92, QFont::DemiBold));
    auto* lists = new QHBoxLayout;
    // Sixty rows overflow the 170 pixel height and three fit, which shows the scroll bar both
    // needed and not needed.
    for (int rows : {60, 3}) {
        auto* area = new QScrollArea(section);
        area->setFixedSize(260, 170);
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QPalette pane = area->palette();
        pane.setColor(QPalette::Window, ReviewTheme::sidebarBackground());
        area->setPalette(pane);
        area->setAutoFillBackground(true);
        // The area paints the sidebar colour; the viewport leaves its own background unpainted so
        // that colour shows behind the rows.
        area->viewport()->setAutoFillBackground(false);
        ThinScroller::apply(area);
        // Made without a parent because setWidget below hands it to the scroll area, which then
        // owns it.
        auto* document = new ReviewFlippedView;
        document->column()->setContentsMargins(12, 8, 12, 8);
        document->column()->setSpacing(6);
        for (int i = 1; i <= rows; ++i)
            document->column()->addWidget(note(QString("Row %1 of %2").arg(i).arg(rows), document, 12.5, 0.85));
        area->setWidget(document);
        // Delayed because the bar has no range until the rows are laid out, and a value set now
        // would be clamped to 0. Only the long list is moved, so its bar is seen away from the
        // top.
        if (rows > 3) QTimer::singleShot(0, area, [area] { area->verticalScrollBar()->setValue(120); });
        lists->addWidget(area);
    }
    lists->addStretch(1);
    column->addLayout(lists);
    return section;
}
