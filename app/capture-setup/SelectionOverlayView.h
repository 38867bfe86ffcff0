#pragma once
// The overlay's content: paints the dimming, the selection, its handles, the size badge, the
// instruction and the Cancel/confirm row, and forwards the pointer and keys to the model in the
// model's y-up space. All decisions live in SelectionOverlayModel.

#include "AspectSheet.h"
#include "SelectionOverlayModel.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <QPushButton>

namespace brimlark {

class SelectionOverlayView : public QWidget {
    Q_OBJECT
public:
    SelectionOverlayView(SelectionMode mode, bool showButtons, RecordingOverlayStyle style,
                         AspectRatioPreset aspectPreset, std::optional<Rect> initialRect, QWidget* parent = nullptr);

    SelectionOverlayModel& model() { return m_model; }
    const SelectionOverlayModel& model() const { return m_model; }

    // A still of the screen painted under the dimming, for X servers that do not blend
    // translucent windows (a full-screen translucent window there would come out black).
    void setBackdrop(QPixmap backdrop);

    // Qt's view position in the model's space, and back.
    Point toView(QPointF position) const;
    QRectF toQt(const Rect& rect) const;

    // The row's buttons while it is shown (for tests and the demo).
    QPushButton* cancelButton() const { return m_cancelButton; }
    QPushButton* confirmButton() const { return m_confirmButton; }
    // The aspect sheet of an aspect-sheet overlay while shown.
    AspectRatioSheetView* aspectSheet() const { return m_aspectSheet; }

    // Replaces any sheet by a new one for the preset in force, placed under `selection`.
    void showAspectSheet(const Rect& selection);
    // Places the shown sheet under `selection`; nothing without a sheet.
    void positionAspectSheet(const Rect& selection);
    // Where the size badge of `selection` is drawn, clear of a shown aspect sheet.
    QRectF sizeBadgeArea(const Rect& selection) const;

signals:
    // The sheet's preset was applied to the settled selection (the accessories follow it).
    void aspectPresetApplied();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyCursor(OverlayCursor cursor);
    void syncActionRow();
    void drawBadge(class QPainter& painter, const Rect& selection);

    SelectionOverlayModel m_model;
    QPixmap m_backdrop;
    QPointer<QWidget> m_actionRow;
    QPointer<QPushButton> m_cancelButton;
    QPointer<QPushButton> m_confirmButton;
    QPointer<AspectRatioSheetView> m_aspectSheet;
    int m_actionRowGeneration = 0;
};

} // namespace brimlark
