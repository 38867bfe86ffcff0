/*
 * Shows a window of purpose cards and reports the choice through callbacks the caller sets on it.
 * present() keeps a single picker in a shared QPointer and brings it forward when it is already
 * open. Selecting a card ends in select(), which marks it and enables Continue, while committing a
 * card and pressing Continue both end in pick(), which selects, reports and closes. closeEvent()
 * gives up the shared pointer so the next present() builds a new picker.
 */
#include "IntentPickerWindow.h"

#include "app/controls/DarkSurfaceLook.h"
#include "app/controls/ReviewTheme.h"
#include "app/controls/TextLabel.h"
#include "app/controls/Theme.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimlark {

namespace {
constexpr int kColumns = 3;

} // namespace

QPointer<IntentPickerWindow>& IntentPickerWindow::sharedPicker() {
    static QPointer<IntentPickerWindow> picker;
    return picker;
}

// With a picker already open `skipPreference` is not used; the check box keeps its state.
IntentPickerWindow* IntentPickerWindow::present(bool skipPreference) {
    if (auto* open = shared()) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* picker = new IntentPickerWindow(skipPreference);
    sharedPicker() = picker;
    picker->show();
    return picker;
}

IntentPickerWindow::IntentPickerWindow(bool skipPreference) : m_skipPreference(skipPreference) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("What's this recording for?"));
    applyDarkWindowLook(this, ReviewTheme::windowBackground());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 18);
    column->setSpacing(0);
    column->addWidget(textLabel(QStringLiteral("What's this recording for?"), controlFont(20, QFont::DemiBold),
                                Qt::white, this));
    column->addSpacing(4);
    column->addWidget(textLabel(QStringLiteral("Brimlark shapes chapters and exports around it."),
                                controlFont(13, QFont::Normal), whiteAlpha(0.6), this));
    column->addSpacing(18);

    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    std::vector<IntentSelection> selections;
    for (const auto intent : allRecordingIntents) selections.push_back({intent});
    // A selection that holds no intent is still a choice; nothing chosen yet is an empty
    // m_selection instead.
    selections.push_back({std::nullopt});
    for (std::size_t i = 0; i < selections.size(); ++i) {
        auto* card = new IntentCard(selections[i], this);
        card->onSelect = [this](const IntentSelection& chosen) { select(chosen); };
        card->onCommit = [this](const IntentSelection& chosen) { pick(chosen); };
        m_cards.emplace_back(selections[i], card);
        // Fills row by row: index 4 lands in row 4 / 3 = 1, column 4 % 3 = 1.
        grid->addWidget(card, static_cast<int>(i) / kColumns, static_cast<int>(i) % kColumns);
    }
    column->addLayout(grid);
    column->addSpacing(18);

    auto* bottom = new QHBoxLayout;
    m_skipCheckbox = new QCheckBox(QStringLiteral("Don't ask again"), this);
    m_skipCheckbox->setChecked(m_skipPreference);
    QPalette boxPalette = m_skipCheckbox->palette();  // a box that shows on the dark window
    boxPalette.setColor(QPalette::Base, QColor(62, 62, 66));
    m_skipCheckbox->setPalette(boxPalette);
    // Connected after setChecked(), so showing the stored preference does not report a change.
    connect(m_skipCheckbox, &QCheckBox::toggled, this, &IntentPickerWindow::skipToggleChanged);
    bottom->addWidget(m_skipCheckbox);
    bottom->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(cancel, &QPushButton::clicked, this, &IntentPickerWindow::cancelTapped);
    bottom->addWidget(cancel);
    m_continueButton = new QPushButton(QStringLiteral("Continue"), this);
    m_continueButton->setDefault(true);
    m_continueButton->setEnabled(false);
    connect(m_continueButton, &QPushButton::clicked, this, &IntentPickerWindow::continueTapped);
    bottom->addWidget(m_continueButton);
    column->addLayout(bottom);
    // Comes after the rest is added, as the size hint is taken from the finished layout.
    setFixedSize(sizeHint());
}

void IntentPickerWindow::select(const IntentSelection& selection) {
    m_selection = selection;
    for (auto& [cardSelection, card] : m_cards) card->setSelected(cardSelection == selection);
    m_continueButton->setEnabled(true);
}

void IntentPickerWindow::continueTapped() {
    if (!m_selection) return;
    pick(*m_selection);
}

// Selecting first keeps selection() right for a card committed directly. onPick runs while the
// picker is still open; close() comes last because it leads to deletion.
void IntentPickerWindow::pick(const IntentSelection& selection) {
    select(selection);
    if (onPick) onPick(selection.intent);
    close();
}

void IntentPickerWindow::cancelTapped() {
    if (onCancel) onCancel();
    close();
}

// Reported at each toggle, whether the user then picks or cancels.
void IntentPickerWindow::skipToggleChanged(bool on) {
    m_skipPreference = on;
    if (onSkipPreferenceChanged) onSkipPreferenceChanged(on);
}

void IntentPickerWindow::keyPressEvent(QKeyEvent* event) {
    // Goes through cancelTapped() so that Escape reports onCancel just as the button does.
    if (event->key() == Qt::Key_Escape) return cancelTapped();
    QWidget::keyPressEvent(event);
}

void IntentPickerWindow::closeEvent(QCloseEvent* event) {
    // The deletion asked for by WA_DeleteOnClose comes after this event; until then shared() would
    // still return the closing picker.
    if (sharedPicker() == this) sharedPicker().clear();
    QWidget::closeEvent(event);
}

} // namespace brimlark
