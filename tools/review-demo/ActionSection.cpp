// The gallery's action controls: action rows, the round close button, chip buttons and transcript
// rows, each in every state. Hover and press come from synthetic pointer events, so the picture
// shows exactly what a pointer would do.

#include "GallerySections.h"
#include "tools/gallery-support/GalleryCaption.h"

#include "app/controls/ReduceMotion.h"
#include "app/controls/ReviewActionRow.h"
#include "app/controls/ReviewChipButton.h"
#include "app/controls/ReviewTranscriptRow.h"
#include "app/controls/Theme.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace brimlark;

namespace {

// Selects the look a sample is given. The section builders loop over these values and pass each
// one to point(), which turns it into events, and to pointerName(), which turns it into the
// caption.
enum class Pointer { rest, hover, press };

// Events go straight to the control through sendEvent, which returns once they are handled, so the
// real cursor plays no part and the stack-allocated events live long enough. The states build on
// each other: hover sends an enter, press sends the same enter and then a left button press. No
// leave or release follows, so nothing sent here ends the state again.
void point(QWidget* control, Pointer pointer) {
    if (pointer == Pointer::rest) return;
    // The centre comes from the size the control has now, before any layout has run. Callers that
    // need a definite size therefore fix it before calling point().
    const QPointF inside(control->width() / 2.0, control->height() / 2.0);
    // The same point serves as local, window and global position, so only the local one is
    // meaningful.
    QEnterEvent enter(inside, inside, inside);
    QApplication::sendEvent(control, &enter);
    if (pointer != Pointer::press) return;
    QMouseEvent press(QEvent::MouseButtonPress, inside, inside, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(control, &press);
}

// Passing box to the constructor installs the grid as its layout, so box owns it and callers only
// add cells. Zero margins keep the samples flush with the heading above.
QGridLayout* gridIn(QWidget* box, int horizontalSpacing) {
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(horizontalSpacing);
    grid->setVerticalSpacing(6);
    return grid;
}

QString pointerName(Pointer pointer) {
    switch (pointer) {
    case Pointer::rest: return "rest";
    case Pointer::hover: return "hover";
    case Pointer::press: return "pressed";
    }
    // Reached only by a value outside the enumerators; the caption is then empty.
    return {};
}

// Builds one grid line per style, with the rest sample and its caption in columns 0 and 1 and the
// hover sample and its caption in columns 2 and 3.
QWidget* actionRows(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* grid = gridIn(box, 14);
    const std::pair<ReviewActionRowStyle, const char*> styles[] = {
        {ReviewActionRowStyle::primary, "primary"},
        {ReviewActionRowStyle::neutral, "neutral"},
        {ReviewActionRowStyle::destructive, "destructive"},
    };
    // symbols and titles run parallel to styles: entry n of each belongs to style n, so the three
    // arrays must keep the same length and order.
    const char* symbols[] = {"square.and.arrow.up", "link", "trash"};
    const char* titles[] = {"Share recording", "Copy link to the recording with a long title", "Delete recording"};
    int row = 0;
    for (const auto& [style, name] : styles) {
        for (Pointer pointer : {Pointer::rest, Pointer::hover}) {
            auto* control = new ReviewActionRow(symbols[row / 2], titles[row / 2], "", style, box);
            control->setFixedWidth(300);
            point(control, pointer);
            grid->addWidget(control, row / 2, pointer == Pointer::rest ? 0 : 2);
            grid->addWidget(caption(QString("%1, %2").arg(name, pointerName(pointer)), box),
                            row / 2, pointer == Pointer::rest ? 1 : 3);
            ++row;
        }
    }
    return box;
}

QWidget* circleButtons(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* grid = gridIn(box, 18);
    int column = 0;
    for (Pointer pointer : {Pointer::rest, Pointer::hover, Pointer::press}) {
        auto* button = new ReviewCircleGlassButton("xmark", box);
        button->setFixedSize(24, 24);
        point(button, pointer);
        QWidget* shown = button;
        if (pointer == Pointer::press) {
            // The pressed fill lasts only until the click that follows a moment later, so the
            // gallery keeps a picture of that moment.
            auto* still = new QLabel(box);
            // The grab must come before hide() and while the press is in effect. The button stays
            // a hidden child of box, and the label takes its cell.
            still->setPixmap(button->grab());
            button->hide();
            shown = still;
        }
        grid->addWidget(shown, 0, column, Qt::AlignHCenter);
        grid->addWidget(caption(pointerName(pointer), box), 1, column++, Qt::AlignHCenter);
    }
    // The column after the last sample, 3 here, is empty and takes the spare width, so the buttons
    // stay together at the left.
    grid->setColumnStretch(column, 1);
    return box;
}

QWidget* chipButtons(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* grid = gridIn(box, 12);
    const std::tuple<ReviewChipStyle, const char*, const char*, const char*> styles[] = {
        {ReviewChipStyle::primary, "primary", "checkmark", "Apply"},
        {ReviewChipStyle::neutral, "neutral", "play.fill", "Play"},
        {ReviewChipStyle::destructive, "destructive", "trash", "Delete"},
    };
    int row = 0;
    for (const auto& [style, name, symbol, title] : styles) {
        grid->addWidget(caption(name, box), row, 0);
        int column = 1;
        for (Pointer pointer : {Pointer::rest, Pointer::hover, Pointer::press}) {
            auto* chip = new ReviewChipButton(symbol, title, style, box);
            point(chip, pointer);
            grid->addWidget(chip, row, column++);
        }
        // The disabled sample gets no pointer events; its look comes from setEnabledLook alone.
        auto* disabled = new ReviewChipButton(symbol, title, style, box);
        disabled->setEnabledLook(false);
        grid->addWidget(disabled, row, column++);
        ++row;
    }
    // After the loop, row is 3, the line below the chips. Column 0 holds the style names, so the
    // state captions start at 1 and must follow the order in which the chips were added: three
    // pointer states, then disabled.
    int column = 1;
    for (const char* state : {"rest", "hover", "pressed", "disabled"})
        grid->addWidget(caption(state, box), row, column++, Qt::AlignHCenter);
    grid->setColumnStretch(column, 1);
    return box;
}

QWidget* transcriptRows(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    struct Line {
        const char* timestamp;
        const char* text;
        const char* state;
    };
    const Line lines[] = {
        {"0:04", "Welcome to the walkthrough of the new export settings.", "rest"},
        {"0:11", "Here you pick the size and the frame rate, then press export and wait a moment.", "hover"},
        {"0:19", "This line is being edited.", "editing"},
    };
    for (const auto& line : lines) {
        // The three callbacks do nothing, so using a row in the gallery changes no data.
        auto* row = new ReviewTranscriptRow(
            line.timestamp, line.text, [](const QString&) {}, [] {}, [] {}, box);
        row->setFixedWidth(360);
        // Held as a QString so that the comparisons below compare text; two const char pointers
        // would compare addresses. "rest" matches neither branch and leaves the row untouched.
        const QString state = line.state;
        if (state == "hover") point(row, Pointer::hover);
        if (state == "editing") {
            // Editing starts when the text takes the focus; the gallery window need not be active.
            QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
            QApplication::sendEvent(row->body(), &focusIn);
        }
        auto* pair = new QHBoxLayout;
        pair->addWidget(row);
        pair->addWidget(caption(state, box));
        pair->addStretch(1);
        column->addLayout(pair);
    }
    return box;
}

} // namespace

// Stacks the four groups under their headings. Everything created is parented below section, so
// deleting the returned widget, or its parent, frees it all.
QWidget* actionControlsSection(QWidget* parent) {
    // Synthetic hovers and presses land in their end state at once.
    const ReduceMotionProvider::Override still(true);
    // The override above has to be a named local declared before the builders run: it then lasts
    // until the return and covers every event they send, whereas an unnamed temporary would be
    // gone at its own semicolon.
    auto* section = new QWidget(parent);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(caption("Action rows", section, 13, 0.92));
    column->addWidget(actionRows(section));
    column->addWidget(caption("Close button", section, 13, 0.92));
    column->addWidget(circleButtons(section));
    column->addWidget(caption("Chip buttons", section, 13, 0.92));
    column->addWidget(chipButtons(section));
    column->addWidget(caption("Transcript rows", section, 13, 0.92));
    column->addWidget(transcriptRows(section));
    return section;
}
