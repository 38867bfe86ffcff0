#pragma once
// The recording-complete card's own controls: the accent "View recording" button, the quiet
// secondary buttons, the round close button, and the small spinner both cards show while an upload
// runs. Colour changes ease over 0.12 s, or jump when motion is reduced. A button that cannot be
// pressed is drawn faded and ignores clicks and keys.

#include "app/controls/AccessibleActionControl.h"

#include <QColor>
#include <QString>

#include <functional>

class QVariantAnimation;

namespace brimlark {

class EasedValue;

// How a card button is filled for its state: the primary one in the accent at 88 %, 95 % hovered and
// 100 % pressed; the secondary one in white at 5 %, 10 % and 18 %.
enum class CardButtonKind { primary, secondary };
double cardButtonFillAlpha(CardButtonKind kind, bool hovering, bool pressed);

class CardButton final : public AccessibleActionControl {
    Q_OBJECT
public:
    CardButton(CardButtonKind kind, QString title, QString keyHint = {}, QWidget* parent = nullptr);

    std::function<void()> onClick;
    void activate() override;

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    bool isHovering() const { return m_hovering; }
    bool isPressed() const { return m_pressed; }
    // Room kept on the left for a spinner inside the button.
    QWidget* spinnerSlot() const { return m_spinnerSlot; }
    void setSpinnerSlot(QWidget* spinner);

protected:
    void paintControl(QPainter& painter) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    CardButtonKind m_kind;
    QString m_title;
    QString m_keyHint;
    bool m_hovering = false;
    bool m_pressed = false;
    EasedValue* m_fill = nullptr;
    QWidget* m_spinnerSlot = nullptr;
};

// The round "xmark" button in the card's corner; a press runs it at once.
class CardCloseButton final : public AccessibleActionControl {
    Q_OBJECT
public:
    explicit CardCloseButton(QWidget* parent = nullptr);
    std::function<void()> onTap;
    void activate() override {
        if (onTap) onTap();
    }

protected:
    void paintControl(QPainter& painter) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool m_hovering = false;
    EasedValue* m_look = nullptr;
};

// An indeterminate spinner: an arc that turns while running (a still arc when motion is reduced),
// nothing while stopped.
class CardSpinner final : public QWidget {
    Q_OBJECT
public:
    explicit CardSpinner(int side, QWidget* parent = nullptr);
    void start();
    void stop();
    bool isAnimating() const { return m_running; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_running = false;
    double m_angle = 0;
    QVariantAnimation* m_turn = nullptr;
};

} // namespace brimlark
