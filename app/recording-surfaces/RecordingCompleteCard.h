#pragma once
// The card shown after every finished recording, near the top of the screen: "Recording saved",
// the movie tile, the name, date and size, and the ways on (view the recording, upload it, the
// share's call-to-action and end-screen settings, Done). With audio warnings it says so and lists
// them on request.
//
// The card does nothing itself: every action goes to the post-capture actions, and what they
// cannot carry out in this build is shown disabled. One card exists at a time; presenting another
// closes the first at once without any of its actions. The card takes the keyboard: Return views
// the recording (Ctrl+Return too), Escape is Done. It never closes by itself.
//
// View, share settings and Done close the card: the first of them wins, later clicks and keys are
// ignored, and the action runs once the card has faded out and its window has closed, in a later
// turn. Upload leaves the card open and follows the upload through the capture manager's update
// notification.

#include "CardServices.h"

// The card's subtitle for a recording kept only in the temporary folder.
inline constexpr const char* kTemporaryCopyCardText =
    "Saved only in the temporary folder, which is emptied when the computer restarts. Move it to keep it.";

#include "app/core/CaptureModel.h"
#include "platform/foundation/Geometry.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace brimlark {

class CaptureManager;
class CardButton;
class CardCloseButton;
class CardSpinner;
class FloatingSurface;
class NamedAnimations;
class RecordingPreviewTile;

class RecordingCompleteCard final : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 360;
    static constexpr int kMinimumHeight = 426;
    static constexpr double kTopInset = 120;
    static constexpr double kFadeInSeconds = 0.2, kFadeOutSeconds = 0.15;

    // Closes the open card without any action, then shows a card for `capture`. The manager is
    // held weakly; none: the card shows the upload state the capture had. `onDone` runs after Done.
    static RecordingCompleteCard* present(const Capture& capture, CaptureManager* manager, CardServices services,
                                          std::function<void(const Capture&)> onDone = {});
    // The open card, if any.
    static RecordingCompleteCard* shared();
    // Closes and deletes the open card at once, without any action.
    static void closeShared();

    // Where a card of `size` goes in the screen's visible frame (design space, y up): centred
    // horizontally, its top edge 120 below the frame's top.
    static Rect placement(const Rect& visibleFrame, Size size);

    ~RecordingCompleteCard() override;

    // The actions, as the buttons and keys run them.
    void viewRecording();
    void upload();
    void openShareSettings();
    void done();
    void showWarnings();

    const Capture& capture() const { return m_capture; }
    FloatingSurface* window() const;
    bool hasChosenAction() const { return m_didChooseAction; }
    CardButton* viewButton() const { return m_viewButton; }
    CardButton* uploadButton() const { return m_uploadButton; }
    CardButton* shareSettingsButton() const { return m_shareButton; }
    CardButton* doneButton() const { return m_doneButton; }
    CardCloseButton* closeButton() const { return m_closeButton; }
    QPushButton* warningsButton() const { return m_warningsButton; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* dateLabel() const { return m_date; }
    RecordingPreviewTile* tile() const { return m_tile; }
    bool uploadSpinnerShown() const;
    bool uploadProgressShown() const;
    const NamedAnimations& animations() const { return *m_animations; }

private:
    class Window;
    RecordingCompleteCard(const Capture& capture, CaptureManager* manager, CardServices services,
                          std::function<void(const Capture&)> onDone);
    void build();
    void show();
    std::string currentStatus() const;
    void refreshUpload();
    void choose(void (PostCaptureActions::*action)(const Capture&));
    void closeAnimated(std::function<void()> then);
    void closeNow();
    void windowClosed();

    Capture m_capture;
    QPointer<CaptureManager> m_manager;
    CardServices m_services;
    std::function<void(const Capture&)> m_onDone;
    bool m_didChooseAction = false;
    std::uint64_t m_observer = 0;
    std::unique_ptr<Window> m_window;
    std::unique_ptr<Prompts> m_ownPrompts;
    std::unique_ptr<NamedAnimations> m_animations;
    CardButton* m_viewButton = nullptr;
    CardButton* m_uploadButton = nullptr;
    CardButton* m_shareButton = nullptr;
    CardButton* m_doneButton = nullptr;
    CardCloseButton* m_closeButton = nullptr;
    CardSpinner* m_uploadSpinner = nullptr;
    QProgressBar* m_uploadProgress = nullptr;
    QPushButton* m_warningsButton = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_date = nullptr;
    RecordingPreviewTile* m_tile = nullptr;
};

} // namespace brimlark
