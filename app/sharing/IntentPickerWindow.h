#pragma once
// Asks what a recording is for: a card per purpose and one for a purpose of the user's own,
// a check box to stop asking, Cancel and Continue. A single click selects a card, a double
// click picks it at once. One picker at a time.

#include "ContentControls.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QPushButton;

namespace brimlark {

class IntentPickerWindow final : public QWidget {
    Q_OBJECT
public:
    // The picker open now, or a new one with the check box showing `skipPreference`. Main thread.
    static IntentPickerWindow* present(bool skipPreference);
    static IntentPickerWindow* shared() { return sharedPicker().data(); }

    // The chosen purpose; none for the user's own.
    std::function<void(std::optional<RecordingIntent>)> onPick;
    std::function<void()> onCancel;
    std::function<void(bool skip)> onSkipPreferenceChanged;

    bool skipPreference() const { return m_skipPreference; }
    const std::optional<IntentSelection>& selection() const { return m_selection; }
    const std::vector<std::pair<IntentSelection, IntentCard*>>& cards() const { return m_cards; }
    QCheckBox* skipCheckbox() const { return m_skipCheckbox; }
    QPushButton* continueButton() const { return m_continueButton; }

    void select(const IntentSelection& selection);
    // Picks the selection and closes; nothing happens without one.
    void continueTapped();
    // Cancels and closes.
    void cancelTapped();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    explicit IntentPickerWindow(bool skipPreference);
    void skipToggleChanged(bool on);
    void pick(const IntentSelection& selection);
    static QPointer<IntentPickerWindow>& sharedPicker();

    bool m_skipPreference = false;
    std::optional<IntentSelection> m_selection;
    std::vector<std::pair<IntentSelection, IntentCard*>> m_cards;
    QCheckBox* m_skipCheckbox = nullptr;
    QPushButton* m_continueButton = nullptr;
};

} // namespace brimlark
