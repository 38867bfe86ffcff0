#pragma once
// One dark look for every surface of the application: the tray menu and every other menu, the
// alerts and file choosers, the floating HUDs, the selection overlay with its controls island,
// aspect sheet and button row, the home window and its library, the sidebars, the composers and
// the controls gallery. Stock widgets (a combo box and its list, push buttons and the segments of a
// segmented control, sliders, line edits, scroll bars) are drawn by one style, DarkLookStyle, which
// paints from the dark palette alone: no light look of the desktop's style shows, selections, focus
// rings and the filled part of a slider take the orange accent, and scroll bars are the slim
// capsules of the review window, with no arrow buttons.
//
// installDarkLook() gives the whole application that style and palette at start, so that windows
// nobody dressed (a line edit's context menu, a stray dialog) are dark too; applyDarkSurfaceLook()
// dresses one surface, which is what a surface that must be dark whatever the application's look
// does (the tray menu, the alerts).

#include <QList>
#include <QProxyStyle>

#include "ThinScroller.h"

class QAbstractButton;
class QCheckBox;
class QColor;
class QWidget;

namespace brimlark {

// Fusion, which draws every stock control from the palette, with the slim scroll bars and a flat
// rounded look of push buttons: a checked button (the chosen segment of a segmented control) and
// a dialog's default button are filled with the accent.
//
// A line edit is a faint lighter field with a pale edge (the accent while it has the focus), so
// an empty search field shows on a dark window before anyone clicks it. Buttons joined as the
// segments of one control (joinSegments) are drawn as one capsule with hairlines between them.
// A button's icon keeps a clear gap from its title. A framed field's text starts
// fieldTextInset from its edge, as the review window's rounded fields do, not against the rim.
class DarkLookStyle final : public ThinScroller {
    Q_OBJECT
public:
    // The space between a push button's icon and its title.
    static constexpr int iconTitleGap = 8;
    // The space between a framed line edit's edge and its text (and its end).
    static constexpr int fieldTextInset = 10;

    DarkLookStyle() = default;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget = nullptr) const override;
};

// A tick box that shows on a dark surface: the style draws its box in the base colour with an
// outline a shade darker than the window colour, both lost on dark.
void showCheckBoxOnDark(QCheckBox* box);

// Draws `buttons`, laid side by side without spacing in this order, as the segments of one
// segmented control: rounded only at the control's two ends.
void joinSegments(const QList<QAbstractButton*>& buttons);

// The application's one dark style (owned by the application object). Main thread.
QStyle* darkLookStyle();

// Gives the whole application the dark style and palette. Main thread, after QApplication exists.
void installDarkLook();

// Gives `surface` and every widget in it, now and later, the dark look. Main thread.
void applyDarkSurfaceLook(QWidget* surface);

// The same for a whole window or sheet, whose background is `background`.
void applyDarkWindowLook(QWidget* window, const QColor& background);

} // namespace brimlark
