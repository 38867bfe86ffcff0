/*
 * Builds the caption settings column and keeps its controls in step with the switch and the busy
 * flag. Those two alone decide whether the pop-ups and the slider can be used, and enableChoices()
 * is run again after each change of either. The user's changes go out through the callbacks, while
 * configure() sets the same widgets silently. The chosen preset and position are not stored: they
 * are read back from the pop-up indexes, so the order of the entries has to agree with the enum
 * values.
 */
#include "CaptionControlsStandIn.h"

#include "ReviewLabel.h"
#include "ReviewTranscriptTab.h"
#include "app/controls/BrimlarkSlider.h"
#include "app/controls/BrimlarkToggle.h"
#include "app/controls/ReviewTheme.h"
#include "app/controls/Theme.h"
#include "app/transcripts/CaptionGeneration.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace brimlark {

namespace {
QLabel* sectionLabel(const QString& text, double size = 11) {
    return reviewLabel(text, controlFont(size, QFont::DemiBold), whiteAlpha(0.55));
}

// The returned box has no parent yet; the layout it is added to gives it one. The box takes over
// the content in the same way.
QWidget* column(const QString& title, QWidget* content) {
    auto* box = new QWidget;
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(sectionLabel(title));
    stack->addWidget(content);
    return box;
}
} // namespace

CaptionControlsStandIn::CaptionControlsStandIn(QWidget* parent)
    : QWidget(parent), m_toggle(new BrimlarkToggle), m_templatePopup(new QComboBox), m_positionPopup(new QComboBox),
      m_sizeSlider(new BrimlarkSlider), m_statusLabel(reviewLabel({}, controlFont(11.5, QFont::Normal), ReviewTheme::accent())) {
    m_toggle->setAccessibleName("Captions");
    m_templatePopup->setAccessibleName("Caption template");
    m_positionPopup->setAccessibleName("Caption position");
    m_sizeSlider->setAccessibleName("Caption size");
    // configure() selects an entry by the preset's enum value and selectedPreset() turns the index
    // back, so the presets must be listed in enum order. The positions below follow the same rule.
    for (CaptionStylePreset preset : kCaptionStylePresets) m_templatePopup->addItem(captionPresetDisplayName(preset));
    for (int i = 0; i < 3; ++i) m_positionPopup->addItem(captionPositionDisplayName(captionPositionAt(i)));
    for (QComboBox* popup : {m_templatePopup, m_positionPopup}) popup->setMinimumWidth(100);
    m_sizeSlider->setDoubleRange(0.8, 2.0);
    m_sizeSlider->setDoubleValue(kDefaultCaptionFontScale);
    m_statusLabel->setWordWrap(true);
    m_statusLabel->hide();

    m_toggle->setOnToggle([this](Qt::CheckState state) {
        // The choices are updated before the report, so a handler that calls setBusy(true) has the
        // last word on what is enabled.
        enableChoices();
        if (onToggle) onToggle(state == Qt::Checked);
    });
    // activated() comes only from the user's choice, unlike currentIndexChanged(), so
    // setCurrentIndex() in configure() reports nothing.
    for (QComboBox* popup : {m_templatePopup, m_positionPopup})
        connect(popup, qOverload<int>(&QComboBox::activated), this, [this](int) {
            if (onStyleChanged) onStyleChanged();
        });
    connect(m_sizeSlider, &BrimlarkSlider::doubleValueChanged, this, [this](double value) {
        if (onSizeChanged) onSizeChanged(CaptionGenerationPipeline::clampedFontScale(value));
    });

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(sectionLabel("Captions"), 0, Qt::AlignVCenter);
    titleRow->addStretch(1);
    titleRow->addWidget(m_toggle, 0, Qt::AlignVCenter);
    stack->addLayout(titleRow);
    auto* popups = new QHBoxLayout;
    popups->setSpacing(12);
    popups->addWidget(column("Template", m_templatePopup), 1);
    popups->addWidget(column("Position", m_positionPopup), 1);
    stack->addLayout(popups);
    auto* sizeRow = new QWidget;
    auto* sizes = new QHBoxLayout(sizeRow);
    sizes->setContentsMargins(0, 0, 0, 0);
    sizes->setSpacing(8);
    sizes->addWidget(sectionLabel("A", 10), 0, Qt::AlignVCenter);
    sizes->addWidget(m_sizeSlider, 1);
    sizes->addWidget(sectionLabel("A", 16), 0, Qt::AlignVCenter);
    stack->addWidget(column("Size", sizeRow));
    // The layout's spacing is 12, and the spacer of -4 leaves 12 - 4 = 8.
    stack->addSpacing(-4);  // the status line sits 8 below the size column
    stack->addWidget(m_statusLabel);
    enableChoices();
}

void CaptionControlsStandIn::configure(bool enabled, CaptionStylePreset preset, CaptionPosition position,
                                       double fontScale) {
    m_toggle->setOn(enabled);
    m_templatePopup->setCurrentIndex(static_cast<int>(preset));
    m_positionPopup->setCurrentIndex(static_cast<int>(position));
    // The slider's report hangs on a change of value, not on a user's gesture, so its signals are
    // blocked until this method returns. Without that, showing a stored size would come back as a
    // change by the user.
    const QSignalBlocker quiet(m_sizeSlider);
    // A stored scale outside the slider's range is shown at the nearer end: 2.5 becomes 2.0 and
    // 0.5 becomes 0.8.
    m_sizeSlider->setDoubleValue(std::clamp(fontScale, 0.8, 2.0));
    enableChoices();
}

void CaptionControlsStandIn::setBusy(bool busy) {
    // Stored first, because enableChoices() reads it at the end. Leaving the busy state with the
    // switch off gives back the switch alone.
    m_busy = busy;
    m_toggle->setEnabled(!busy);
    if (busy) setStatus(QString::fromUtf8("Generating captions…"));
    enableChoices();
}

void CaptionControlsStandIn::setStatus(const QString& text) {
    m_statusLabel->setText(text);
    m_statusLabel->setVisible(!text.isEmpty());
}

// Works from the present state and remembers nothing: with the switch on, a busy period disables
// the three choices, and the call at its end enables them again.
void CaptionControlsStandIn::enableChoices() {
    const bool on = !m_busy && m_toggle->isOn();
    for (QWidget* choice : {static_cast<QWidget*>(m_templatePopup), static_cast<QWidget*>(m_positionPopup),
                            static_cast<QWidget*>(m_sizeSlider)})
        choice->setEnabled(on);
}

// QComboBox makes its first entry current as entries are added, so before configure() this gives
// the first preset.
CaptionStylePreset CaptionControlsStandIn::selectedPreset() const {
    return captionPresetAt(m_templatePopup->currentIndex());
}

CaptionPosition CaptionControlsStandIn::selectedPosition() const {
    return captionPositionAt(m_positionPopup->currentIndex());
}

double CaptionControlsStandIn::sizeValue() const { return m_sizeSlider->doubleValue(); }

} // namespace brimlark
