#pragma once
// The settings window: one controller per process holding every settings control, the eight
// category pages built from them, and the window "Brimlark settings". Its content (the category
// pills above the scrolling page) is one widget that the home window's Settings tab takes in and
// the window takes back when it is shown, so both show one state.
//
// Every change is saved at once through persist(): the handler writes the changed value into the
// store's settings and saves; a failed save shows "Settings error" and keeps the change in memory.
// The decisions live in SettingsRules; the pages only place controls and call them.

#include "app/cloud/CloudAuthSession.h"
#include "app/core/CaptureModel.h"
#include "app/core/MainThread.h"
#include "app/home/SettingsComponents.h"
#include "app/home/SettingsRules.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace brimlark {

class BrimlarkToggle;
class ElidedLabel;
class Prompts;
class SettingsStore;

// What the window hands to the application; each may stay unset (its button then does nothing).
struct SettingsCallbacks {
    std::function<void()> onSettingsChanged;  // after every save, and after the default sharing changed unsaved
    std::function<void()> onOpenCloudLibrary;
    std::function<void()> onOpenBrandKit;
    std::function<void()> onOpenAITools;
    std::function<void(CloudAuthProvider)> onSignIn;
    std::function<void()> onSignOut;
};

struct SettingsServices {
    SettingsStore& store;
    Prompts& prompts;  // "Settings error" and the folder chooser
    // The recorder helper's microphones, answered on the main thread while the guard lives, an
    // empty list on any failure. None: only the "default" item.
    std::function<void(Guard, std::function<void(std::vector<AudioDevice>)>)> audioDevices;
    // Shows a folder in the file browser, answering whether anything opened it (when nothing did,
    // an alert gives the folder's path); none: the Open buttons do nothing.
    std::function<bool(const std::string& folder)> openFolder;
    // The display the quality estimate is for; none: the primary screen.
    std::function<std::optional<CaptionDisplay>()> display;
    // What the Keyboard page says of shortcuts the application could not take; empty or none: nothing.
    std::function<std::string()> hotKeyNotice;
};

// The primary screen's size in points and its pixel ratio; none without a screen.
std::optional<CaptionDisplay> primaryCaptionDisplay();

// The controls the pages place, made once: each keeps its value while another page shows.
struct SettingsControls {
    BrimlarkToggle* copyAfterCapture = nullptr;
    BrimlarkToggle* showSelectionButtons = nullptr;
    QLineEdit* shortcut = nullptr;
    QLineEdit* fullScreenShortcut = nullptr;
    QLineEdit* recordingShortcut = nullptr;
    QLineEdit* recordingStopShortcut = nullptr;
    QLabel* hotKeyNotice = nullptr;  // shortcuts that do nothing, and why
    ElidedLabel* screenshotFolder = nullptr;
    ElidedLabel* recordingFolder = nullptr;
    BrimlarkToggle* systemAudio = nullptr;
    BrimlarkToggle* microphone = nullptr;
    BrimlarkToggle* webcam = nullptr;
    QComboBox* microphonePopup = nullptr;
    QComboBox* videoQuality = nullptr;
    QComboBox* webcamQuality = nullptr;
    QComboBox* defaultSharing = nullptr;
    BrimlarkToggle* cloudTranscription = nullptr;
    QLabel* videoQualityCaption = nullptr;
    BrimlarkToggle* autoZoom = nullptr;
    BrimlarkToggle* suppressNotifications = nullptr;
    QLabel* recentText = nullptr;
    QLabel* accountStatus = nullptr;
    QPushButton* signIn = nullptr;
    QPushButton* signOut = nullptr;
    QPushButton* screenshotChoose = nullptr;
    QPushButton* screenshotOpen = nullptr;
    QPushButton* recordingChoose = nullptr;
    QPushButton* recordingOpen = nullptr;
    QPushButton* openCloudLibrary = nullptr;
    QPushButton* openBrandKit = nullptr;
    QPushButton* openAITools = nullptr;
};

// The standalone window; it shows the controller's content whenever it is shown.
class SettingsWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize kInitialSize{940, 660};
    static constexpr QSize kMinimumSize{820, 560};
    SettingsWindow();
    // Places `content` in the window (taking it from wherever it is).
    void takeContent(QWidget* content);
};

class SettingsController final : public QObject {
    Q_OBJECT
public:
    // The eight categories in pill order.
    static const std::vector<SettingsCategory>& categories();

    // Builds the window with the General page shown and every control showing the stored settings.
    explicit SettingsController(SettingsServices services, QObject* parent = nullptr);
    ~SettingsController() override;

    void setCallbacks(SettingsCallbacks callbacks);

    // Every control shows the store's settings; fires no handler and saves nothing.
    void refreshFromSettings();
    // The account text and buttons; the Cloud library page is rebuilt when it shows.
    void refreshAccount(const std::optional<CloudAuthSession>& session);
    void showAccount();
    void reloadRecent(const std::vector<Capture>& captures);
    void refreshCloudTranscriptionControl();
    void refreshVideoQualityCaption();
    std::string hotKeyNoticeText() const;
    void refreshHotKeyNotice();
    // Fills the microphone pop-up from the last answer at once, then asks the helper again; an
    // answer to an older question is dropped.
    void reloadMicrophones();

    // An index out of range is ignored; the selected one is rebuilt too.
    void selectCategory(int index);
    int selectedCategoryIndex() const { return selected_; }

    // The pills above the page, wherever they are shown now (the window or the home window's tab).
    QWidget* content() const { return content_; }
    SettingsWindow* window() const { return window_.get(); }
    // Takes the content back into the window, then shows, raises and activates the window.
    void showWindow();

    SettingsPillTabBar* tabBar() const { return tabBar_; }
    SettingsContentPane* pane() const { return pane_; }
    const SettingsControls& controls() const { return controls_; }

    // The settings button look, 30 high and at least as wide as settingsButtonMinimumWidth; a second
    // styling changes nothing.
    static void styleButton(QPushButton* button, bool emphasized);
    // Selects the item standing for `value`, else the one titled so; otherwise leaves the selection.
    static void select(QComboBox* popup, const std::string& value);

private:
    void makeControls();
    QPushButton* button(const QString& title, bool emphasized, void (SettingsController::*action)());
    void persist();
    void changeSettings(const std::function<void(AppSettings&)>& change);

    // Pages (SettingsPages.cpp).
    void populate(const QString& id);
    void populateGeneral();
    void populateAccount();
    void populateKeyboard();
    void populateRecording();
    void populateStorage();
    void populateCloud();
    void populateAITools();
    void populateRecent();

    // Handlers.
    void shortcutEdited(QLineEdit* field);
    void saveRecordingControls();
    void fillMicrophones();
    void chooseFolder(bool screenshots);
    void chooseScreenshotFolder() { chooseFolder(true); }
    void chooseRecordingFolder() { chooseFolder(false); }
    void openScreenshotFolder();
    void openRecordingFolder();
    void saveDefaultSharing();
    void signIn();
    void signOut();
    void openCloudLibrary();
    void openBrandKit();
    void openAITools();

    SettingsServices services_;
    SettingsCallbacks callbacks_;
    SettingsControls controls_;
    std::unique_ptr<SettingsWindow> window_;
    QPointer<QWidget> content_;
    SettingsPillTabBar* tabBar_ = nullptr;
    SettingsContentPane* pane_ = nullptr;
    QWidget* shelf_ = nullptr;  // hidden: the controls before their page is first built
    std::optional<CloudAuthSession> session_;
    int selected_ = 0;
    std::vector<AudioDevice> microphones_;  // the helper's last answer
    Generation microphoneQuestions_;
};

} // namespace brimlark
