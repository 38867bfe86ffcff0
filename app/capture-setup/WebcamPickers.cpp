/*
 * Draws two rows of icon buttons, one to choose a corner and one to choose a shape, and reports
 * the choice. Each picker builds its buttons from a constant table. A press runs the button's
 * onClick, which marks the choice across the row and then calls onChange if one is set. Marking
 * compares each button with the chosen value, so the old choice is cleared in the same pass and no
 * separate record of it is kept.
 */
#include "WebcamPickers.h"

#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

namespace brimlark {

namespace {

constexpr int kButtonSize = 32;
constexpr int kIconSize = 16;
constexpr int kSpacing = 6;

// The position text is both the key that selections are compared with and the value handed to
// onChange; the title is only shown.
struct PositionRow {
    const char* position;
    const char* title;
    QPointF dot;  // the dot's square origin, y up from the icon's bottom
};
// The dot is 4.5 wide, so origins 3.5 and 8 cover 3.5 to 8 and 8 to 12.5, mirror images about the
// middle of the 16-unit icon.
constexpr PositionRow kPositions[] = {
    {"top-left", "Top Left", {3.5, 8}},
    {"top-right", "Top Right", {8, 8}},
    {"bottom-left", "Bottom Left", {3.5, 3.5}},
    {"bottom-right", "Bottom Right", {8, 3.5}},
};

struct ShapeRow {
    WebcamShapePreset preset;
    const char* symbol;
    const char* toolTip;
};
constexpr ShapeRow kShapes[] = {
    {WebcamShapePreset::circle, "circle", "Circle"},
    {WebcamShapePreset::roundedPortrait3x4, "rectangle.portrait", "Rectangle"},
};

// The layout is installed on the picker, which then owns it. The stretch has to go in before the
// buttons, as it takes up the free space ahead of them.
QHBoxLayout* rightAlignedRow(QWidget* picker) {
    auto* row = new QHBoxLayout(picker);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    row->addStretch(1);  // the buttons hug the right side
    return row;
}

} // namespace

WebcamIconButton::WebcamIconButton(QPixmap image, const QString& toolTip, QWidget* parent)
    : AccessibleActionControl(parent), m_image(std::move(image)) {
    // The button shows only a picture, so the tool tip also serves as the name that assistive
    // tools read.
    setAccessibleName(toolTip);
    setToolTip(toolTip);
    setFixedSize(kButtonSize, kButtonSize);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setAccessibleRole(QAccessible::Button);
}

void WebcamIconButton::setSelected(bool selected) {
    m_selected = selected;
    // On screen the selection is shown by colour alone, so it is also put into words.
    setAccessibleDescription(selected ? QStringLiteral("Selected") : QString());
    update();
}

QColor WebcamIconButton::background() const {
    // Selection is tested first, so hovering does not change the look of a selected button.
    if (m_selected) {
        QColor accent = brimlarkAccent(Appearance::dark);
        accent.setAlphaF(0.45f);
        return accent;
    }
    return QColor(255, 255, 255, m_hovering ? 41 : 20);  // 0.16 hovered, 0.08 idle
}

void WebcamIconButton::activate() {
    if (onClick) onClick();
}

void WebcamIconButton::paintControl(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background());
    painter.drawRoundedRect(QRectF(rect()), 5, 5);
    // Centres the icon: (32 - 16) / 2 leaves 8 on each side.
    const QRectF icon((kButtonSize - kIconSize) / 2.0, (kButtonSize - kIconSize) / 2.0, kIconSize, kIconSize);
    // The source rectangle is in the pixmap's own pixels, so a 32-pixel image at ratio 2 is drawn
    // whole into the 16-unit square.
    painter.drawPixmap(icon, m_image, QRectF(m_image.rect()));
}

void WebcamIconButton::mousePressEvent(QMouseEvent* event) {
    // Accepting the press keeps it from going on to the parent widget. The mouse button is not
    // checked, so a right press acts like a left one.
    event->accept();
    if (isEnabled()) activate();  // at once, on the press
}

void WebcamIconButton::enterEvent(QEnterEvent*) {
    m_hovering = true;
    update();
}

void WebcamIconButton::leaveEvent(QEvent*) {
    m_hovering = false;
    update();
}

WebcamPositionPicker::WebcamPositionPicker(const std::string& selected, QWidget* parent) : QWidget(parent) {
    build(selected);
}

QImage WebcamPositionPicker::cornerIcon(const std::string& position) {
    QImage image(kIconSize * 2, kIconSize * 2, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is opened, so the 32 × 32 pixels are drawn on in 16 × 16 units.
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn y-up from the bottom-left, as the icon is designed.
    painter.translate(0, kIconSize);
    // With the shift above, a height y lands at 16 - y from the top. A dot at 8 to 12.5 therefore
    // shows at 3.5 to 8, in the upper half.
    painter.scale(1, -1);
    painter.setPen(QPen(QColor(255, 255, 255, 140), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2.5, 2.5);
    // A position that is not in the table keeps this bottom-left dot.
    QPointF dot{3.5, 3.5};
    for (const auto& row : kPositions)
        if (position == row.position) dot = row.dot;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(dot, QSizeF(4.5, 4.5)));
    return image;
}

QString WebcamPositionPicker::title(const std::string& position) {
    for (const auto& row : kPositions)
        if (position == row.position) return QString::fromLatin1(row.title);
    return QString::fromStdString(position);
}

void WebcamPositionPicker::build(const std::string& selected) {
    auto* row = rightAlignedRow(this);
    for (const auto& entry : kPositions) {
        auto* button = new WebcamIconButton(QPixmap::fromImage(cornerIcon(entry.position)),
                                            QString::fromLatin1(entry.title), this);
        // Marks before reporting, so an onChange handler finds the row already showing the new
        // choice.
        button->onClick = [this, position = std::string(entry.position)] {
            mark(position);
            if (onChange) onChange(position);
        };
        // These pointers do not own the buttons; the picker does, as their Qt parent.
        m_buttons.emplace_back(entry.position, button);
        row->addWidget(button);
    }
    // Sets the first mark without calling onChange. A text that matches no corner leaves every
    // button unselected.
    mark(selected);
}

void WebcamPositionPicker::mark(const std::string& selected) {
    for (auto& [position, button] : m_buttons) button->setSelected(position == selected);
}

WebcamShapeIconPicker::WebcamShapeIconPicker(WebcamShapePreset selected, QWidget* parent) : QWidget(parent) {
    build(selected);
}

void WebcamShapeIconPicker::build(WebcamShapePreset selected) {
    auto* row = rightAlignedRow(this);
    for (const auto& entry : kShapes) {
        auto* button = new WebcamIconButton(
            symbolPixmap(QString::fromLatin1(entry.symbol), QSize(kIconSize, kIconSize), Qt::white, 2.0),
            QString::fromLatin1(entry.toolTip), this);
        button->onClick = [this, preset = entry.preset] { select(preset); };
        m_buttons.emplace_back(entry.preset, button);
        row->addWidget(button);
    }
    mark(selected);
}

// Clicks and direct calls take this same path, and onChange runs even when the preset was already
// marked.
void WebcamShapeIconPicker::select(WebcamShapePreset preset) {
    mark(preset);
    if (onChange) onChange(preset);
}

// A preset without a button in the row clears all the marks.
void WebcamShapeIconPicker::mark(WebcamShapePreset selected) {
    for (auto& [preset, button] : m_buttons) button->setSelected(preset == selected);
}

} // namespace brimlark
