#pragma once
// The round, frosted icon button that floats over content (editor tools, preview-card chips, the
// close button of guide windows, back buttons of sheets). A platform button underneath: clicking
// emits clicked() the usual Qt way, and keyboard and accessibility come with it.

#include <QAbstractButton>

class QVariantAnimation;

namespace brimlark {

// How the button looks for its three flags; the widget only draws this.
struct GlassButtonLook {
    bool hovering = false;
    bool pressed = false;
    bool isOn = false;

    // The tint disc over the frosted one: full while on, then pressed, then hovered.
    double overlayAlpha() const;
    // The tint disc's colour: the fixed orange at alpha 0.35 while on, white otherwise.
    QColor overlayColor() const;
    QColor iconTint() const;
    // Shrinks slightly while pressed, in both looks.
    double scale() const { return pressed ? 0.96 : 1.0; }

    bool operator==(const GlassButtonLook&) const = default;
};

class GlassButton final : public QAbstractButton {
    Q_OBJECT
public:
    // `diameter` in pixels; used sizes are 40 (editor tools), 32 (sheet back), 28 (chips), 22 (close).
    GlassButton(const QString& symbol, const QString& toolTip, int diameter, QWidget* parent = nullptr);

    bool isOn() const { return m_look.isOn; }
    void setOn(bool on);

    // Replaces the icon; its accessible description becomes the tool tip as it is now.
    void updateSymbol(const QString& symbol);
    QString symbol() const { return m_symbol; }

    const GlassButtonLook& look() const { return m_look; }
    // The scale drawn now (it animates towards look().scale() unless motion is reduced).
    double drawnScale() const { return m_drawnScale; }

    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setLook(GlassButtonLook look);

    int m_diameter;
    QString m_symbol;
    GlassButtonLook m_look;
    double m_drawnScale = 1.0;
    QVariantAnimation* m_scaleAnimation = nullptr;
};

} // namespace brimlark
