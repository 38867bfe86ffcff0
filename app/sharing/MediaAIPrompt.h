#pragma once
// The AI prompt popover: a small dark popover asking, in one line, what AI should do with one
// capture, and handing the request back as a MediaAIActionDraft. Whoever shows it supplies the
// capture, the width and the callback, and decides what to do with the draft. One popover is
// open at a time. Main thread only.

#include "app/core/CaptureModel.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Time.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace brimlark {

enum class MediaAIAssetKind { image, video };
BRIMLARK_JSON_ENUM(MediaAIAssetKind, {MediaAIAssetKind::image, "image"}, {MediaAIAssetKind::video, "video"})

struct MediaAIActionContext {
    Capture capture;
};

// A submitted request. JSON keys are the field names, all required; "createdAt" is ISO-8601 in
// UTC with milliseconds.
struct MediaAIActionDraft {
    std::string prompt;  // trimmed, never empty
    std::string capturePath;
    CaptureKind captureKind = CaptureKind::screenshot;
    MediaAIAssetKind assetKind = MediaAIAssetKind::image;  // video for a recording
    Date createdAt{};

    bool operator==(const MediaAIActionDraft&) const = default;

    // The draft of `typed` for `capture` at `now`; none when `typed` is blank.
    static std::optional<MediaAIActionDraft> make(const Capture& capture, const std::string& typed, Date now);
};

void to_json(json::Json& j, const MediaAIActionDraft& draft);
void from_json(const json::Json& j, MediaAIActionDraft& draft);

// What the popover says for a capture: "Video" or "Image", and the field's placeholder.
QString mediaAIKindText(CaptureKind kind);
QString mediaAIPlaceholder(CaptureKind kind);

// The popover's content: header ("Brimlark AI" and the kind), the request field and the
// Cancel and Draft buttons, on a dark rounded panel `width` wide.
class MediaAIPromptViewController final : public QWidget {
    Q_OBJECT
public:
    static constexpr int cornerRadius = 18;

    MediaAIPromptViewController(MediaAIActionContext context, int width,
                                std::function<void(const MediaAIActionDraft&)> onSubmit, QWidget* parent = nullptr);

    const MediaAIActionContext& context() const { return context_; }
    QLineEdit* promptField() const { return promptField_; }
    QLabel* kindLabel() const { return kindLabel_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* draftButton() const { return draftButton_; }

    // "Draft" and Return: a blank request does nothing; otherwise the draft goes to the callback
    // and the popover closes.
    void submit();
    // "Cancel": the popover closes; the callback is not called.
    void cancel();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    MediaAIActionContext context_;
    std::function<void(const MediaAIActionDraft&)> onSubmit_;
    QLineEdit* promptField_ = nullptr;
    QLabel* kindLabel_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* draftButton_ = nullptr;
};

class MediaAIPromptPopover {
public:
    MediaAIPromptPopover() = delete;

    // Closes the popover shown before (if any), then opens one `width` wide next to `anchor` (at
    // the pointer without one), with the focus in its field.
    static MediaAIPromptViewController* show(MediaAIActionContext context, QWidget* anchor, int width,
                                             std::function<void(const MediaAIActionDraft&)> onSubmit);
    // The open popover's content; null once it has closed (also by a click outside or Escape).
    static MediaAIPromptViewController* current();
    // Closes the open popover, if any.
    static void close();

private:
    static QPointer<MediaAIPromptViewController> s_current;
};

} // namespace brimlark
