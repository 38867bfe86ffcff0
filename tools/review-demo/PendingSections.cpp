// The sections whose files have not joined this branch yet show that they are missing.
#include "GallerySections.h"

#include <QLabel>

namespace {

QWidget* notBuilt(QWidget* parent) {
    auto* label = new QLabel("(not built)", parent);
    label->setStyleSheet("color: rgba(255, 255, 255, 0.55);");
    return label;
}

} // namespace

QWidget* actionControlsSection(QWidget* parent) { return notBuilt(parent); }
