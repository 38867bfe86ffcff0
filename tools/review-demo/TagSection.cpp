// The tag field in its two modes: chips wrapping over rows with the "+ Add tag" link, and an open
// entry with text typed into it.

#include "GallerySections.h"

#include "app/controls/ReviewTagField.h"
#include "app/controls/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace brimlark;

namespace {

QLabel* sectionCaption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(controlFont(11, QFont::Normal));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, whiteAlpha(0.6));
    label->setPalette(palette);
    return label;
}

} // namespace

QWidget* tagFieldSection(QWidget* parent) {
    auto* section = new QWidget(parent);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    section->setFixedWidth(260);

    column->addWidget(sectionCaption(QStringLiteral("Tags, wrapping"), section));
    column->addWidget(new ReviewTagField({"demo", "onboarding", "q3 launch", "bug report", "ui"}, section));

    column->addSpacing(8);
    column->addWidget(sectionCaption(QStringLiteral("Adding a tag"), section));
    auto* entering = new ReviewTagField({"demo", "draft"}, section);
    entering->beginAdding();
    entering->editField()->setText(QStringLiteral("review"));
    column->addWidget(entering);
    column->addStretch(1);
    return section;
}
