/*
 * Keeps three things in step when a screenshot is saved: the canvas being edited, the document
 * with its file and unsaved flag, and the capture record that other code receives. A save flattens
 * the canvas, lets the document write it, updates the record from the resulting file and then
 * posts the record. Saving under another name goes through the same path, and so does the question
 * before closing, so a failed write stops the close.
 */
#include "ScreenshotSaveFlow.h"

#include "app/controls/Theme.h"
#include "app/core/NotificationCenter.h"
#include "app/core/SharedUtilities.h"
#include "app/editors/EditorCanvasModel.h"

#include <QFile>
#include <QVariant>

#include <cstdint>
#include <limits>
#include <system_error>

namespace brimlark {
namespace {

QString fileNameOf(const std::filesystem::path& path) { return QFile::decodeName(path.filename().c_str()); }

// Compares text only, without touching the disk: "a/./b.png" equals "a/b.png", but a symbolic link
// and its target count as different files.
bool samePath(const std::filesystem::path& a, const std::filesystem::path& b) {
    return a.lexically_normal() == b.lexically_normal();
}

} // namespace

std::optional<Capture> savedScreenshotCapture(const Notification& notification) {
    const QVariant value = notification.userInfo.value(QStringLiteral("capture"));
    // The type must match exactly. A missing key yields an invalid QVariant, which fails this test
    // as well.
    if (value.metaType() != QMetaType::fromType<Capture>()) return std::nullopt;
    return value.value<Capture>();
}

QString editedFileName(const std::filesystem::path& file) {
    return QFile::decodeName(file.stem().c_str()) + QStringLiteral("-edited.png");
}

// document_ reads the path from capture_, not from the moved-from parameter, so capture_ has to
// stay declared before document_.
ScreenshotSaveFlow::ScreenshotSaveFlow(Capture capture, EditorCanvasModel& canvas, Environment environment)
    : capture_(std::move(capture)),
      document_(capture_.path),
      canvas_(canvas),
      environment_(std::move(environment)) {}

ScreenshotDocumentStatus ScreenshotSaveFlow::status() const {
    const QString name = fileNameOf(document_.url);
    const QString state = document_.hasUnsavedChanges ? QStringLiteral("Unsaved changes · ")
                                                        : QStringLiteral("Saved on this computer · ");
    return {name, state + name, document_.hasUnsavedChanges, document_.url};
}

void ScreenshotSaveFlow::markChanged() {
    document_.hasUnsavedChanges = true;
    if (document_.onStateChanged) document_.onStateChanged();
}

bool ScreenshotSaveFlow::saveDocument(const std::optional<std::filesystem::path>& to) {
    assertMainThread();
    canvas_.commitActiveText();  // the text being typed belongs in the saved picture
    try {
        // The document calls onStateChanged inside save, before capture_ is updated below. Code
        // that needs the new record has to wait for the notification.
        document_.save(canvas_.flattenedImage(), to);
    } catch (const std::exception& error) {
        environment_.prompts.runAlert({
            .message = QStringLiteral("Could not save image"),
            .informativeText = QStringLiteral("Your edits are still open. ") + QString::fromStdString(userFacingError(error)),
            .buttons = {QStringLiteral("OK")},
        });
        return false;
    }

    // Saving in place skips this block, so the capture keeps its creation time, share link and
    // upload state.
    if (!samePath(document_.url, capture_.path)) {
        // A copy under a new name is a capture of its own that has never been uploaded.
        capture_.path = document_.url.string();
        capture_.fileName = document_.url.filename().string();
        capture_.folder = document_.url.parent_path().string();
        capture_.createdAt = environment_.now();
        capture_.shareUrl.clear();
        capture_.shareId.reset();
        capture_.uploadStatus = "idle";
        capture_.uploadError.clear();
    }
    // The error_code overload doesn't throw. If the size can't be read, the previous one stays and
    // the save still counts as done.
    std::error_code sizeError;
    const std::uintmax_t size = std::filesystem::file_size(capture_.path, sizeError);
    if (!sizeError && size <= static_cast<std::uintmax_t>(std::numeric_limits<std::int64_t>::max()))
        capture_.size = static_cast<std::int64_t>(size);

    environment_.notifications.post(kScreenshotSavedNotification,
                                    {{QStringLiteral("capture"), QVariant::fromValue(capture_)}}, this);
    return true;
}

void ScreenshotSaveFlow::saveEditedAs() {
    canvas_.commitActiveText();
    const auto chosen = environment_.prompts.chooseSaveFile({
        .folder = document_.url.parent_path(),
        .proposedName = editedFileName(document_.url),
        .requiredSuffix = QStringLiteral("png"),
    });
    if (chosen) saveDocument(*chosen);
}

bool ScreenshotSaveFlow::confirmDiscardOrSave() {
    assertMainThread();
    canvas_.commitActiveText();  // a typed, uncommitted text counts as an edit
    if (!document_.hasUnsavedChanges) return true;
    if (environment_.bringToFront) environment_.bringToFront();
    const int choice = environment_.prompts.runAlert({
        .message = QStringLiteral("Save changes to ") + fileNameOf(document_.url) + QStringLiteral("?"),
        .informativeText = QStringLiteral("Your edits will be lost if you close without saving."),
        .buttons = {QStringLiteral("Save"), QStringLiteral("Cancel"), QStringLiteral("Don\u2019t save")},
    });
    // The choice is the button's index in the list above, so reordering the buttons means changing
    // these cases. Cancel and unlisted values keep the window open.
    switch (choice) {
    case 0: return saveDocument();  // a failed save keeps the window open
    case 2: return true;
    default: return false;
    }
}

bool confirmClosingEditors(std::span<ScreenshotSaveFlow* const> editorsInOpeningOrder) {
    for (ScreenshotSaveFlow* editor : editorsInOpeningOrder)
        if (!editor->confirmDiscardOrSave()) return false;
    return true;
}

} // namespace brimlark
