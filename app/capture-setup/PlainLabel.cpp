/*
 * Makes an empty label that keeps the parent's font family but takes its own size and weight;
 * callers set the text.
 */
#include "PlainLabel.h"

#include "app/controls/TextLabel.h"

#include <QLabel>

namespace brimlark {

QLabel* plainLabel(QWidget* parent, int pointSize, QFont::Weight weight, const QColor& color) {
    QFont font = parent ? parent->font() : QFont();  // what the label would inherit
    font.setPointSize(pointSize);
    font.setWeight(weight);
    return textLabel(QString(), font, color, parent);
}

} // namespace brimlark
