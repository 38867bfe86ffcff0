/*
 * Builds the caption panel and keeps its widgets in step with the state it is given. The widgets
 * themselves hold the current choice: the selection getters read the popups and the slider
 * directly, and the switch decides whether the style controls can be used. User actions go out
 * through the callbacks, each of which may be left unset, while changes made by code stay silent.
 * This rests on the popups' `activated` signal and on a flag raised while the slider is set.
 */
#include "CaptionControlsView.h"

#include "CaptionGeometry.h"
#include "app/controls/BrimlarkToggle.h"
#include "app/controls/Theme.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace brimlark {

namespace {

// The slider counts thousandths of the size factor: continuous enough, exact at the ends.
constexpr int kSliderSteps = 1000;

// Plain text format keeps Qt from guessing that a label holds markup.
QLabel* sectionLabel(const QString& text, double pointSize, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(controlFont(pointSize, QFont::DemiBold));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, whiteAlpha(0.55));
    label->setPalette(palette);
    return label;
}

// The returned layout has no parent yet; the caller must add it to another layout, which then
// takes ownership.
QVBoxLayout* column(QLabel* title, QWidget* control) {
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(title, 0, Qt::AlignLeft);
    layout->addWidget(control);
    return layout;
}

} // namespace

CaptionControlsView::CaptionControlsView(QWidget* parent) : QWidget(parent) {
    assertMainThread();
    QLabel* title = sectionLabel(QStringLiteral("Captions"), 11, this);
    m_toggle = new BrimlarkToggle(this);
    m_toggle->setAccessibleName(QStringLiteral("Captions"));
    // The callback holds a guarded pointer, which turns null once the panel is destroyed, instead
    // of a bare `this`.
    QPointer<CaptionControlsView> self(this);
    m_toggle->setOnToggle([self](Qt::CheckState state) {
        if (!self) return;
        const bool on = state == Qt::Checked;
        // The style controls change before the callback runs. If the receiver calls setBusy(true)
        // from it, that later call has the last word and the controls stay disabled.
        self->enableStyleControls(on);
        if (self->onToggle) self->onToggle(on);
    });

    m_templatePopup = new QComboBox(this);
    // Entries are added in array order because selectedPreset maps the popup index straight to a
    // preset. Reordering the titles alone would make the popup report the wrong style.
    for (const char* entry : kTemplateTitles) m_templatePopup->addItem(QString::fromUtf8(entry));
    m_templatePopup->setAccessibleName(QStringLiteral("Caption template"));
    m_positionPopup = new QComboBox(this);
    for (const auto& [position, entry] : kPositions) m_positionPopup->addItem(QString::fromUtf8(entry));
    m_positionPopup->setAccessibleName(QStringLiteral("Caption position"));
    for (QComboBox* popup : {m_templatePopup, m_positionPopup}) {
        popup->setMinimumWidth(100);
        popup->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // `activated` fires only for a choice by the user, including the entry already selected.
        // `currentIndexChanged` would also fire when configure sets the index.
        connect(popup, &QComboBox::activated, this, [this] {
            if (onStyleChanged) onStyleChanged();
        });
    }

    m_sizeSlider = new QSlider(Qt::Horizontal, this);
    m_sizeSlider->setRange(static_cast<int>(captions::kMinFontScale * kSliderSteps),
                           static_cast<int>(captions::kMaxFontScale * kSliderSteps));
    // With tracking on, valueChanged arrives during a drag and not just on release.
    m_sizeSlider->setTracking(true);
    m_sizeSlider->setAccessibleName(QStringLiteral("Caption size"));
    m_sizeSlider->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The filled part in the accent, dimmed while the captions are off; not the style's blue.
    QPalette slider = m_sizeSlider->palette();
    slider.setColor(QPalette::Highlight, brimlarkAccent(Appearance::dark));
    // Must follow the line above, which sets the colour for all states including disabled and
    // would otherwise overwrite the dimmed one.
    slider.setColor(QPalette::Disabled, QPalette::Highlight, whiteAlpha(0.22));
    m_sizeSlider->setPalette(slider);
    setSizeValue(kInitialSize);
    // A slider emits valueChanged for changes made by code as well, so the flag separates those
    // from the user's.
    connect(m_sizeSlider, &QSlider::valueChanged, this, [this] {
        if (!m_settingSize && onSizeChanged) onSizeChanged(sizeValue());
    });

    m_statusLabel = new QLabel(this);
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setFont(controlFont(11.5, QFont::Normal));
    QPalette status = m_statusLabel->palette();
    status.setColor(QPalette::WindowText, brimlarkAccent(Appearance::dark));
    m_statusLabel->setPalette(status);
    m_statusLabel->setWordWrap(true);
    m_statusLabel->hide();

    auto* header = new QHBoxLayout;
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(m_toggle, 0, Qt::AlignVCenter);

    auto* popups = new QHBoxLayout;
    popups->setSpacing(12);
    popups->addLayout(column(sectionLabel(QStringLiteral("Template"), 11, this), m_templatePopup), 1);
    popups->addLayout(column(sectionLabel(QStringLiteral("Position"), 11, this), m_positionPopup), 1);

    auto* sizeRow = new QHBoxLayout;
    sizeRow->setSpacing(8);
    QLabel* small = sectionLabel(QStringLiteral("A"), 10, this);
    QLabel* large = sectionLabel(QStringLiteral("A"), 16, this);
    // Fixed widths leave all spare room in the row to the slider.
    for (QLabel* glyph : {small, large}) glyph->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    sizeRow->addWidget(small, 0, Qt::AlignVCenter);
    sizeRow->addWidget(m_sizeSlider, 1, Qt::AlignVCenter);
    sizeRow->addWidget(large, 0, Qt::AlignVCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // No general spacing here: the gaps are added one by one because they differ, 12 between the
    // groups and 8 above the status line.
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addSpacing(12);
    layout->addLayout(popups);
    layout->addSpacing(12);
    auto* sizeColumn = new QVBoxLayout;
    sizeColumn->setSpacing(6);
    sizeColumn->addWidget(sectionLabel(QStringLiteral("Size"), 11, this), 0, Qt::AlignLeft);
    sizeColumn->addLayout(sizeRow);
    layout->addLayout(sizeColumn);
    layout->addSpacing(8);
    layout->addWidget(m_statusLabel);
    // Brings the style controls in line with the switch's initial state, before any configure
    // call.
    enableStyleControls(m_toggle->isOn());
}

void CaptionControlsView::configure(bool enabled, CaptionStylePreset preset, CaptionPosition position,
                                    double fontScale) {
    assertMainThread();
    m_toggle->setOn(enabled);
    // The preset's numeric value serves as the popup index, so the enum must keep the order of the
    // titles.
    m_templatePopup->setCurrentIndex(static_cast<int>(preset));
    // The position is looked up by value instead, so its enum order does not matter. A position
    // without an entry leaves the popup as it was.
    for (std::size_t i = 0; i < kPositions.size(); ++i)
        if (kPositions[i].first == position) m_positionPopup->setCurrentIndex(static_cast<int>(i));
    setSizeValue(captions::clampedFontScale(fontScale));
    enableStyleControls(enabled);
}

// Being busy disables the switch without changing its state, which is why leaving the busy state
// can restore the style controls from it.
void CaptionControlsView::setBusy(bool busy) {
    assertMainThread();
    m_busy = busy;
    m_toggle->setEnabled(!busy);
    if (busy) {
        enableStyleControls(false);
        setStatus(QStringLiteral("Generating captions\u2026"));
    } else {
        enableStyleControls(m_toggle->isOn());
    }
}

void CaptionControlsView::setStatus(const QString& text) {
    m_statusLabel->setText(text);
    m_statusLabel->setVisible(!text.isEmpty());
}

CaptionStylePreset CaptionControlsView::selectedPreset() const {
    const int index = m_templatePopup->currentIndex();
    // An empty selection has index -1. The check covers that and any index past the presets, and
    // answers with the clean style.
    if (index < 0 || index >= static_cast<int>(kCaptionStylePresets.size())) return CaptionStylePreset::clean;
    return kCaptionStylePresets[static_cast<std::size_t>(index)];
}

CaptionPosition CaptionControlsView::selectedPosition() const {
    const int index = m_positionPopup->currentIndex();
    // Same guard as for the preset, with the lower third as the answer when nothing is selected.
    if (index < 0 || index >= static_cast<int>(kPositions.size())) return CaptionPosition::lowerThird;
    return kPositions[static_cast<std::size_t>(index)].first;
}

double CaptionControlsView::sizeValue() const {
    // Turns steps back into a factor, 1350 into 1.35. The clamp keeps the result within the limits
    // used for fonts even if the division lands slightly off an end.
    return captions::clampedFontScale(double(m_sizeSlider->value()) / kSliderSteps);
}

void CaptionControlsView::enableStyleControls(bool on) {
    m_templatePopup->setEnabled(on);
    m_positionPopup->setEnabled(on);
    m_sizeSlider->setEnabled(on);
}

// The slider emits valueChanged inside setValue, so the flag has to be up before the call and down
// right after it; left up, it would silence the user's own movements.
void CaptionControlsView::setSizeValue(double value) {
    m_settingSize = true;
    // Rounding matters because the product can fall just under a whole step: 1.005 times 1000 is
    // slightly less than 1005 in a double, and a plain cast would give 1004.
    m_sizeSlider->setValue(static_cast<int>(std::lround(value * kSliderSteps)));
    m_settingSize = false;
}

} // namespace brimlark
