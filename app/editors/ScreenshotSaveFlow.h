#pragma once
// Saving from a screenshot editor: save in place, "Save as…", the question before
// closing and the check over all open editors at quit. Each successful save posts
// "brimlarkScreenshotSaved" with the editor's updated capture.

#include "app/core/CaptureModel.h"
#include "app/controls/Prompts.h"
#include "app/editors/ScreenshotDocument.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <span>

namespace brimlark {

class EditorCanvasModel;
class NotificationCenter;
struct Notification;

inline constexpr const char* kScreenshotSavedNotification = "brimlarkScreenshotSaved";
// The capture a "brimlarkScreenshotSaved" notification carries; none when it has none.
std::optional<Capture> savedScreenshotCapture(const Notification& notification);

// What the editor window shows of its document.
struct ScreenshotDocumentStatus {
    QString title;       // the file's name
    QString statusLine;  // "Unsaved changes · shot.png" or "Saved on this computer · shot.png"
    bool edited = false; // the window's edited mark
    std::filesystem::path representedFile;
    bool operator==(const ScreenshotDocumentStatus&) const = default;
};

// The name "Save as…" proposes: "shot.png" gives "shot-edited.png".
QString editedFileName(const std::filesystem::path& file);

class ScreenshotSaveFlow {
public:
    struct Environment {
        Prompts& prompts;
        NotificationCenter& notifications;
        std::function<Date()> now = [] { return std::chrono::system_clock::now(); };
        // Brings the editor window to the front before it asks anything.
        std::function<void()> bringToFront;
    };

    ScreenshotSaveFlow(Capture capture, EditorCanvasModel& canvas, Environment environment);

    ScreenshotDocument& document() { return document_; }
    const ScreenshotDocument& document() const { return document_; }
    const Capture& capture() const { return capture_; }
    ScreenshotDocumentStatus status() const;

    // The canvas reported a change.
    void markChanged();
    // Writes the flattened canvas to `to`, or in place; true when the file was written. A
    // failure is shown in an alert and changes nothing.
    bool saveDocument(const std::optional<std::filesystem::path>& to = std::nullopt);
    // The "Save as…" action: asks for a file beside the current one, then saves there.
    void saveEditedAs();
    // True when the window may close: nothing unsaved, saved, or the user chose not to save.
    bool confirmDiscardOrSave();

private:
    Capture capture_;
    ScreenshotDocument document_;
    EditorCanvasModel& canvas_;
    Environment environment_;
};

// Asks each open editor, in the order they were opened, and stops at the first that
// does not agree; true when all agree (or none is open). Closes none of them.
bool confirmClosingEditors(std::span<ScreenshotSaveFlow* const> editorsInOpeningOrder);

} // namespace brimlark
