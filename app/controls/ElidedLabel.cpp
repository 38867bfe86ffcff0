/*
 * Holds the whole text and gives QLabel only the part that fits, cut afresh on each new text and
 * each resize.
 */
#include "app/controls/ElidedLabel.h"

#include <QPalette>

#include <algorithm>

namespace brimlark {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, const QFont& font, const QColor& color, QWidget* parent)
    : QLabel(parent), m_mode(mode) {
    setTextFormat(Qt::PlainText);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, color);
    setPalette(palette);
    // The text shown depends on the width, so the width must not depend on the text: the layout
    // ignores the width hint.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
    m_fullText = text;
    setToolTip(m_mode == Qt::ElideMiddle ? text : QString());
    // Assistive technology reads the whole text, not the part that fits.
    setAccessibleName(text);
    elide();
}

// QLabel's own minimum width would follow the text shown; only its height is kept.
QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() { setText(fontMetrics().elidedText(m_fullText, m_mode, std::max(0, width()))); }

} // namespace brimlark
