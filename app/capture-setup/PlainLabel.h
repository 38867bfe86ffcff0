#pragma once
// A label for outside text (window titles, application and device names): plain text in one size,
// weight and colour, never read as markup. Main thread.

#include <QColor>
#include <QFont>

class QLabel;
class QWidget;

namespace brimlark {

QLabel* plainLabel(QWidget* parent, int pointSize, QFont::Weight weight, const QColor& color);

} // namespace brimlark
