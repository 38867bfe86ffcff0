/*
 * Sets up an edge-to-edge vertical column with no spacing, so any gaps come from whoever fills it.
 */
#include "ReviewFlippedView.h"

#include "Theme.h"

#include <QVBoxLayout>

namespace brimlark {

ReviewFlippedView::ReviewFlippedView(QWidget* parent) : QWidget(parent), m_column(new QVBoxLayout(this)) {
    assertMainThread();
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->setAlignment(Qt::AlignTop);
}

} // namespace brimlark
