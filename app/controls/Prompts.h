#pragma once
// The questions the application asks: a modal alert (the one alert service of
// every window alike), a save panel, the image chooser of the background
// picker and the folder chooser of the export sheet. The application shows real dialogs (QtPrompts);
// tests answer from a script.

#include <QIcon>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>

class QWidget;

namespace brimlark {

// How an alert looks: a plain note, or a warning that something did not work.
enum class AlertStyle { informational, warning, critical };

// A one-line text field below an alert's texts; the answer carries what was typed.
struct AlertTextField {
    QString placeholder;
    QString text;  // what the field starts with
};

struct AlertRequest {
    AlertStyle style = AlertStyle::informational;
    QString message;
    QString informativeText;
    QStringList buttons;  // in the order shown; the first is the default
    std::optional<AlertTextField> textField;
    // The button drawn as destructive, by index; none: all look alike.
    std::optional<int> destructiveButton;
    // Blocks the whole application even when the alert has a window to sit over.
    bool applicationModal = false;
    // Shown instead of the style's symbol (the application's own icon in the About box).
    QIcon icon;
};

// The chosen button (-1 when the alert was closed otherwise) and the text field's text.
struct AlertAnswer {
    int button = -1;
    QString text;
};

struct SavePanelRequest {
    std::filesystem::path folder;  // where the panel opens
    QString proposedName;
    QString requiredSuffix;  // the one file type allowed, e.g. "png"
};

// Choosing one existing picture file (PNG, JPEG, HEIC or any image Qt reads).
struct ImageChooserRequest {
    QString acceptTitle = QStringLiteral("Use Image");
    // The window the chooser is modal to; application-modal when null.
    QWidget* presentingWindow = nullptr;
};

// Choosing one existing folder (folders only, no files).
struct FolderChooserRequest {
    std::filesystem::path folder;  // where the chooser opens
    QString message;               // shown above the folders
    QString button = QStringLiteral("Choose");
    // The window the chooser is modal to; application-modal when null.
    QWidget* presentingWindow = nullptr;
};

class Prompts {
public:
    virtual ~Prompts() = default;
    // The index of the chosen button; -1 when the alert was closed otherwise.
    virtual int runAlert(const AlertRequest& request) = 0;
    // An alert with a text field: the button and what was typed. Prompts without fields answer
    // runAlert's button and no text.
    virtual AlertAnswer answerAlert(const AlertRequest& request) { return {runAlert(request), {}}; }
    // The chosen file; none when the panel was cancelled.
    virtual std::optional<std::filesystem::path> chooseSaveFile(const SavePanelRequest& request) = 0;

    // The chosen picture; none when cancelled. Prompts that never choose images answer none.
    virtual std::optional<std::filesystem::path> chooseImageFile(const ImageChooserRequest&) { return std::nullopt; }

    // The chosen folder; none when dismissed. Prompts that never choose folders answer none.
    virtual std::optional<std::filesystem::path> chooseFolder(const FolderChooserRequest&) { return std::nullopt; }
};

// Modal Qt dialogs over `parent` (which may be null).
class QtPrompts final : public Prompts {
public:
    explicit QtPrompts(QWidget* parent) : parent_(parent) {}
    int runAlert(const AlertRequest& request) override;
    AlertAnswer answerAlert(const AlertRequest& request) override;
    std::optional<std::filesystem::path> chooseSaveFile(const SavePanelRequest& request) override;

    std::optional<std::filesystem::path> chooseImageFile(const ImageChooserRequest& request) override;
    std::optional<std::filesystem::path> chooseFolder(const FolderChooserRequest& request) override;

private:
    QWidget* parent_;
};

} // namespace brimlark
