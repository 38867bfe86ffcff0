/*
 * Stacks row widgets in a painted round card and builds the usual rows to put in it. The card's
 * constructor places a separator before each row but the first and files it under that row's
 * index, which is how setRowVisible later finds the pair. Card and separators draw from the same
 * look, held by the card. The SettingsRow functions return rows without a parent; adding them to a
 * card's layout gives them one.
 */
#include "SettingsCard.h"

#include "SymbolIcons.h"
#include "Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace brimlark {

namespace {

// A hairline from the card's separator inset to its trailing edge.
class SettingsSeparator final : public QWidget {
public:
    SettingsSeparator(const SettingsCardLook& look, QWidget* parent) : QWidget(parent), m_look(look) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The inset is taken off the width too, so the line ends at the trailing edge: 300 wide
        // with inset 14 paints x 14 to 299.
        painter.fillRect(QRect(m_look.separatorInset, 0, width() - m_look.separatorInset, height()), m_look.separator);
    }

private:
    const SettingsCardLook& m_look;  // the card's, which outlives its separators
};

} // namespace

SettingsCardLook SettingsCardLook::sidebar() {
    return {.fill = whiteAlpha(0.07),
            .border = Qt::transparent,
            .borderWidth = 0,
            .cornerRadius = SettingsCard::cornerRadius,
            .separator = whiteAlpha(0.08),
            .separatorInset = SettingsCard::separatorInset};
}

SettingsCard::SettingsCard(std::vector<QWidget*> rows, QWidget* parent)
    : SettingsCard(std::move(rows), SettingsCardLook::sidebar(), parent) {}

SettingsCard::SettingsCard(std::vector<QWidget*> rows, SettingsCardLook look, QWidget* parent)
    : QWidget(parent), m_look(std::move(look)), m_rows(std::move(rows)) {
    assertMainThread();
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    for (int i = 0; i < rowCount(); ++i) {
        // Keys start at 1: three rows give separators 1 and 2, and a lookup for row 0 finds none.
        if (i >= 1) {
            auto* separator = new SettingsSeparator(m_look, this);
            m_separators[i] = separator;
            stack->addWidget(separator);
        }
        stack->addWidget(m_rows[static_cast<size_t>(i)]);
    }
}

QWidget* SettingsCard::row(int index) const {
    return index >= 0 && index < rowCount() ? m_rows[static_cast<size_t>(index)] : nullptr;
}

QWidget* SettingsCard::separatorAbove(int index) const {
    auto it = m_separators.find(index);
    return it == m_separators.end() ? nullptr : it->second;
}

void SettingsCard::setRowVisible(int index, bool visible) {
    assertMainThread();
    QWidget* target = row(index);
    if (!target) return;
    // The box layout gives no space to a hidden widget, so the rows below move up without a
    // rebuild.
    target->setHidden(!visible);
    if (QWidget* separator = separatorAbove(index)) separator->setHidden(!visible);
}

void SettingsCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(m_look.fill);
    // Either a clear colour or a zero width means no edge. The pen must then be off, since a
    // painter starts with a visible one.
    if (m_look.border.alpha() == 0 || m_look.borderWidth <= 0) {
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(rect()), m_look.cornerRadius, m_look.cornerRadius);
        return;
    }
    // The edge inside the card's bounds, as a layer's border is.
    const double half = m_look.borderWidth / 2;
    painter.setPen(QPen(m_look.border, m_look.borderWidth));
    // The radius shrinks with the rectangle so that the stroke's outer side keeps the card's
    // corner: with width 1 and radius 14 the path has radius 13.5, and half the pen brings it back
    // to 14.
    painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), m_look.cornerRadius - half,
                            m_look.cornerRadius - half);
}

namespace SettingsRow {

RowContainer* standard(const QString& symbol, const QString& title, QWidget* trailing, bool stretchTrailing) {
    assertMainThread();
    auto* row = new RowContainer;
    row->setFixedHeight(standardHeight);
    auto* stack = new QHBoxLayout(row);
    stack->setContentsMargins(horizontalInset, 0, horizontalInset, 0);
    stack->setSpacing(10);

    if (!symbol.isEmpty()) {
        auto* icon = new QLabel(row);
        icon->setFixedWidth(20);
        icon->setAlignment(Qt::AlignCenter);
        // Drawn at the row's pixel ratio so that it stays sharp on a dense screen.
        icon->setPixmap(symbolPixmap(symbol, QSize(16, 16), whiteAlpha(0.85), row->devicePixelRatioF()));
        icon->setAccessibleDescription(title);
        stack->addWidget(icon, 0, Qt::AlignVCenter);
    }

    auto* label = new QLabel(title, row);
    // Plain text keeps a title containing markup characters from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(controlFont(12, QFont::Normal));
    // Keeps its own width, gives way only when the row is too narrow for the control.
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    stack->addWidget(label, 0, Qt::AlignVCenter);

    // The row takes ownership of the control, which must not be null.
    trailing->setParent(row);
    trailing->setAccessibleName(title);
    if (stretchTrailing) {
        trailing->setSizePolicy(QSizePolicy::Expanding, trailing->sizePolicy().verticalPolicy());
        stack->addWidget(trailing, 1, Qt::AlignVCenter);
    } else {
        // Fixed holds the control at its size hint while the stretch before it takes up the spare
        // width. The vertical policy is kept in both branches.
        trailing->setSizePolicy(QSizePolicy::Fixed, trailing->sizePolicy().verticalPolicy());
        stack->addStretch(1);
        stack->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    return row;
}

RowContainer* custom(QWidget* view, int verticalPadding) {
    assertMainThread();
    auto* row = new RowContainer;
    auto* layout = new QVBoxLayout(row);
    // No fixed height here: the row is as tall as its view plus twice the padding, so a 50 high
    // view with padding 8 needs 66.
    layout->setContentsMargins(horizontalInset, verticalPadding, horizontalInset, verticalPadding);
    layout->setSpacing(0);
    layout->addWidget(view);
    return row;
}

} // namespace SettingsRow

} // namespace brimlark
