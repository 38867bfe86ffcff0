#pragma once
// The live annotation overlay: one transparent window over the whole main screen on which the user
// draws pen strokes and places short text labels while recording, so that they are recorded too.
// Idle, it shows the marks and lets every click through; in pen or text mode it takes the mouse and
// keyboard and shows a toolbar at the top (colour swatches, thickness dots, undo, clear, "Done").
// Marks stay when the modes go off; undo, clear or dismissing the overlay removes them. Main thread.
//
// Points are the view's own: origin at the top-left, y growing downwards.

#include "FloatingSurface.h"

#include <QAbstractButton>
#include <QColor>
#include <QLineEdit>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRegion>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QGraphicsOpacityEffect;
class QPainter;

namespace brimlark {

struct AnnotationStroke {
    QVector<QPointF> points;
    QColor color;
    double thickness = 0;  // line width
    bool operator==(const AnnotationStroke&) const = default;
};

struct AnnotationLabel {
    QPointF origin;  // the bottom-left corner of the text's line box
    QString text;
    QColor color;
    double fontSize = 0;
    bool operator==(const AnnotationLabel&) const = default;
};

// What one undo step removes.
enum class AnnotationActionKind { stroke, label };

enum class AnnotationThickness { small = 0, medium = 1, large = 2 };

struct AnnotationThicknessValues {
    double strokeWidth, labelFontSize, textFieldHeight, dotDiameter;
};
AnnotationThicknessValues thicknessValues(AnnotationThickness thickness);
// The case with that raw value, if any.
std::optional<AnnotationThickness> annotationThickness(int rawValue);

class ColorSwatchButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ColorSwatchButton(QColor color, QWidget* parent = nullptr);
    QColor color() const { return m_color; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    bool m_selected = false;
};

class ThicknessDotButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ThicknessDotButton(AnnotationThickness thickness, QWidget* parent = nullptr);
    AnnotationThickness thickness() const { return m_thickness; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AnnotationThickness m_thickness;
    bool m_selected = false;
};

class LiveAnnotationContentView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int toolbarHeight = 44, toolbarMinWidth = 340, toolbarTop = 18, textFieldWidth = 320;
    static constexpr double toolbarFadeSeconds = 0.16;
    static inline const QString textPlaceholder = QStringLiteral("Type, \u23CE to commit");

    explicit LiveAnnotationContentView(QWidget* parent = nullptr);

    std::function<void()> onDoneTapped;
    std::function<void()> onModesChanged;

    const std::vector<AnnotationStroke>& strokes() const { return m_strokes; }
    const std::vector<AnnotationLabel>& labels() const { return m_labels; }
    const std::vector<AnnotationActionKind>& actionHistory() const { return m_history; }
    const std::optional<AnnotationStroke>& liveStroke() const { return m_liveStroke; }
    bool isPenModeOn() const { return m_penMode; }
    bool isTextModeOn() const { return m_textMode; }
    static const QVector<QColor>& availableColors();
    QColor selectedColor() const { return m_selectedColor; }
    AnnotationThickness selectedThickness() const { return m_selectedThickness; }
    QWidget* toolbar() const { return m_toolbar; }
    // The toolbar's opacity when its fade ends: 1 while a mode is on.
    double toolbarTargetAlpha() const { return m_toolbarTarget; }
    const std::vector<ColorSwatchButton*>& colorSwatches() const { return m_swatches; }
    const std::vector<ThicknessDotButton*>& thicknessDots() const { return m_dots; }
    QAbstractButton* undoButton() const { return m_undo; }
    QAbstractButton* clearButton() const { return m_clear; }
    QAbstractButton* doneButton() const { return m_done; }
    QLineEdit* activeTextField() const { return m_textField; }

    void setPenMode(bool on);
    void setTextMode(bool on);
    void clearAll();

    void colorSwatchTapped(ColorSwatchButton* swatch);
    void thicknessTapped(ThicknessDotButton* dot);
    void undoTapped();
    void doneTapped();
    void textFieldCommitted();

    // The window's cut around a committed label where nothing blends it: the label's glyphs with
    // their dark rim, drawn fully opaque.
    static QRegion unblendedLabelShape(const AnnotationLabel& label);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar();
    void layoutToolbar();
    void refreshModes();
    void redisplay();
    void beginText(QPointF at);
    void commitActiveText();
    // Without a compositing manager the window is cut to what it shows (see redisplay()).
    QRegion shownRegion() const;
    // Where the field's text is committed: inside its bottom-left corner.
    QPointF labelOrigin() const { return m_textOrigin + QPointF(4, -4); }
    // The text being typed as the view draws it where nothing blends the window.
    AnnotationLabel typingLabel() const;
    QRectF typingCaret() const;
    void paintTyping(QPainter& painter) const;
    QRegion typingShape() const;
    void marksChanged();
    void liveStrokeGrew();

    std::vector<AnnotationStroke> m_strokes;
    std::vector<AnnotationLabel> m_labels;
    std::vector<AnnotationActionKind> m_history;
    std::optional<AnnotationStroke> m_liveStroke;
    bool m_penMode = false, m_textMode = false;
    QColor m_selectedColor;
    AnnotationThickness m_selectedThickness = AnnotationThickness::medium;
    QWidget* m_toolbar = nullptr;
    QGraphicsOpacityEffect* m_toolbarOpacity = nullptr;
    double m_toolbarTarget = 0;
    std::vector<ColorSwatchButton*> m_swatches;
    std::vector<ThicknessDotButton*> m_dots;
    QAbstractButton *m_undo = nullptr, *m_clear = nullptr, *m_done = nullptr;
    QPointer<QLineEdit> m_textField;
    QPointF m_textOrigin;
    QColor m_typingColour;
    bool m_typingUnblended = false;
    bool m_grabbing = false;
    QRegion m_marksRegion, m_liveRegion;  // what the marks cover, kept only without a compositor
};

class LiveAnnotationOverlayWindow final : public QObject {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> onDoneTapped;
    };

    // Shows the overlay, made on first use; a shown overlay takes the new callbacks and keeps its
    // marks and modes.
    static void present(Callbacks callbacks);
    // Removes the overlay and every mark; nothing when there is none.
    static void dismiss();
    static LiveAnnotationOverlayWindow* shared();

    explicit LiveAnnotationOverlayWindow(Callbacks callbacks);
    ~LiveAnnotationOverlayWindow() override;

    LiveAnnotationContentView* contentView() const { return m_view; }
    FloatingSurface* window() const { return m_window.get(); }
    void showWindow();
    // In pen or text mode the window takes the mouse and the keyboard; idle, clicks go through.
    void applyMouseRule();

private:
    Callbacks m_callbacks;
    std::unique_ptr<FloatingSurface> m_window;
    LiveAnnotationContentView* m_view = nullptr;
};

} // namespace brimlark
