#pragma once
// A sheet (a dialog over a window) must not melt into the dark window it covers: while it shows,
// the window behind it is dimmed and a soft shadow lies around the sheet, and the sheet has a pale
// hairline edge. The window's own widgets are left as they are: the backdrop is one more child on
// top of them that takes no input (the sheet is modal anyway), so nothing behind it moves.
//
//     auto* sheet = new ExportSheet(window, …);
//     SheetBackdrop::attach(sheet);   // before or after it shows
//     sheet->show();
//
// An alert is drawn the same way over the window it stands in front of.

#include <QPointer>
#include <QWidget>

namespace brimlark {

class SheetBackdrop final : public QWidget {
    Q_OBJECT
public:
    // How dark the window behind a sheet becomes (black at this opacity over it).
    static constexpr double dimOpacity = 0.42;
    // The shadow's reach around the sheet, in pixels.
    static constexpr int shadowRadius = 18;

    // Dims the window of `sheet`'s parent while `sheet` shows and draws `sheet`'s edge. Nothing
    // without a parent. The backdrop goes when the sheet does (or with the window). Main thread.
    static SheetBackdrop* attach(QWidget* sheet);
    // The same over `behind`'s window, for a sheet that is a window of its own (an alert without
    // a parent over the window in front); nothing when `behind` is null or is the sheet itself.
    static SheetBackdrop* attach(QWidget* sheet, QWidget* behind);
    // The backdrop of `sheet`, or none.
    static SheetBackdrop* of(const QWidget* sheet);

    // The sheet's place in the window's coordinates.
    QRect sheetRect() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    SheetBackdrop(QWidget* sheet, QWidget* window);
    void follow();

    QPointer<QWidget> m_sheet;
};

} // namespace brimlark
