/*
 * Shows a small one-line prompt popover about a capture and turns what the user types into a draft
 * request, handed to a callback. The static popover functions keep one current popover in a shared
 * guarded pointer: showing builds a popup window around the content widget, and closing goes
 * through that pointer. Return and the Draft button take the same path, which builds the draft,
 * calls the callback and then closes; Cancel closes without calling it. Drafts also convert to and
 * from JSON. The popover functions and the content widget belong to the main thread.
 */
#include "MediaAIPrompt.h"

#include "app/controls/DarkSurfaceLook.h"
#include "app/controls/HUDPopover.h"
#include "app/controls/PlainLabel.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"
#include "app/controls/WindowShape.h"
#include "app/transcripts/TranscriptText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace brimlark {

namespace {

// Taken off both sides of the popover's width, as well as above and below the rows.
constexpr int kInset = 16;
constexpr int kFieldHeight = 42;
constexpr double kFillAlpha = 0.94;  // translucent where a compositor blends it

// The top-level window of the open popover: Qt closes a popup when the user clicks outside it or
// presses Escape; deleted when closed.
class PromptPopoverWindow final : public QWidget {
public:
    PromptPopoverWindow() : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
        // Without this the window would paint an opaque background behind the content, and the
        // panel's partly transparent fill would have nothing to show through.
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_DeleteOnClose);
        applyDarkSurfaceLook(this);
    }
};

} // namespace

// MARK: the draft

std::optional<MediaAIActionDraft> MediaAIActionDraft::make(const Capture& capture, const std::string& typed, Date now) {
    // Trimming comes before the emptiness test, so input made only of whitespace gives no draft,
    // and a stored prompt has no padding around it.
    std::string prompt = transcript_text::trimmed(typed);
    if (prompt.empty()) return std::nullopt;
    // Path and kinds are copied out of the capture, so the draft doesn't refer back to it. A
    // recording becomes a video asset and every other capture kind an image.
    return MediaAIActionDraft{.prompt = std::move(prompt),
                              .capturePath = capture.path,
                              .captureKind = capture.kind,
                              .assetKind = capture.kind == CaptureKind::recording ? MediaAIAssetKind::video
                                                                                  : MediaAIAssetKind::image,
                              .createdAt = now};
}

void to_json(json::Json& j, const MediaAIActionDraft& draft) {
    json::put(j, "prompt", draft.prompt);
    json::put(j, "capturePath", draft.capturePath);
    json::put(j, "captureKind", draft.captureKind);
    json::put(j, "assetKind", draft.assetKind);
    // The date travels as text, so reading a draft back depends on parseISO8601 accepting what is
    // written here.
    json::put(j, "createdAt", formatISO8601Milliseconds(draft.createdAt));
}

void from_json(const json::Json& j, MediaAIActionDraft& draft) {
    draft.prompt = json::required<std::string>(j, "prompt");
    draft.capturePath = json::required<std::string>(j, "capturePath");
    draft.captureKind = json::required<CaptureKind>(j, "captureKind");
    draft.assetKind = json::required<MediaAIAssetKind>(j, "assetKind");
    // The four fields above are already assigned when the date is parsed. If it can't be read, the
    // exception leaves the draft partly overwritten, so a caller that catches it should discard
    // the object.
    const auto created = parseISO8601(json::required<std::string>(j, "createdAt"));
    if (!created) throw json::DecodeError("Key \"createdAt\": not a date.");
    draft.createdAt = *created;
}

QString mediaAIKindText(CaptureKind kind) {
    return kind == CaptureKind::recording ? QStringLiteral("Video") : QStringLiteral("Image");
}

QString mediaAIPlaceholder(CaptureKind kind) {
    return kind == CaptureKind::recording ? QStringLiteral("Ask AI for chapters, tickets, follow-ups...")
                                          : QStringLiteral("Ask AI to edit, explain, or create a task...");
}

// MARK: the content

MediaAIPromptViewController::MediaAIPromptViewController(MediaAIActionContext context, int width,
                                                         std::function<void(const MediaAIActionDraft&)> onSubmit,
                                                         QWidget* parent)
    : QWidget(parent), context_(std::move(context)), onSubmit_(std::move(onSubmit)) {
    assertMainThread();
    applyDarkSurfaceLook(this);
    setFixedWidth(width);
    // A width of 300 leaves rows of 300 - 32 = 268. A width of 20 would give -12, which is raised
    // to 0 because a widget can't have a negative fixed size.
    const int rowWidth = std::max(0, width - 2 * kInset);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kInset, kInset, kInset, kInset);
    stack->setSpacing(12);

    auto* header = new QWidget(this);
    header->setFixedWidth(rowWidth);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(10);
    auto* symbol = new QLabel(header);
    symbol->setFixedSize(18, 18);
    symbol->setAlignment(Qt::AlignCenter);
    // The symbol is rendered once, at the pixel ratio the widget reports during construction.
    symbol->setPixmap(symbolPixmap(QStringLiteral("sparkles"), QSize(16, 16), Qt::white, devicePixelRatioF()));
    symbol->setAccessibleName(QStringLiteral("AI"));
    headerRow->addWidget(symbol);
    headerRow->addWidget(plainLabel(QStringLiteral("Brimlark AI"), controlFont(14, QFont::DemiBold), Qt::white, header));
    headerRow->addStretch(1);
    kindLabel_ = plainLabel(mediaAIKindText(context_.capture.kind), controlFont(11, QFont::DemiBold), whiteAlpha(0.58),
                            header);
    kindLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    headerRow->addWidget(kindLabel_);
    stack->addWidget(header);

    promptField_ = new QLineEdit(this);
    promptField_->setFixedSize(rowWidth, kFieldHeight);
    promptField_->setFont(controlFont(13, QFont::Normal));
    promptField_->setPlaceholderText(mediaAIPlaceholder(context_.capture.kind));
    promptField_->setFrame(false);
    promptField_->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The alpha of 51 out of 255 darkens the panel behind the field by 20 percent.
    promptField_->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(0, 0, 0, 51); color: white; border: none;"
                                               " border-radius: 8px; padding: 0 10px; }"));
    connect(promptField_, &QLineEdit::returnPressed, this, &MediaAIPromptViewController::submit);
    stack->addWidget(promptField_);

    auto* footer = new QWidget(this);
    footer->setFixedWidth(rowWidth);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(0, 0, 0, 0);
    footerRow->setSpacing(8);
    footerRow->addStretch(1);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), footer);
    draftButton_ = new QPushButton(QStringLiteral("Draft"), footer);
    for (QPushButton* button : {cancelButton_, draftButton_}) {
        button->setFont(controlFont(11, QFont::Normal));
        // Return reaches submit() through the field's returnPressed signal, not through a default
        // button.
        button->setAutoDefault(false);
        footerRow->addWidget(button);
    }
    connect(cancelButton_, &QPushButton::clicked, this, &MediaAIPromptViewController::cancel);
    connect(draftButton_, &QPushButton::clicked, this, &MediaAIPromptViewController::submit);
    stack->addWidget(footer);

    // This has to follow the last row, since the size hint comes from the filled layout. The
    // popover's show() then copies the resulting size to the window.
    setFixedHeight(sizeHint().height());
}

void MediaAIPromptViewController::submit() {
    assertMainThread();
    const auto draft =
        MediaAIActionDraft::make(context_.capture, promptField_->text().toStdString(), std::chrono::system_clock::now());
    if (!draft) return;  // a blank request keeps the popover open
    // The local copy keeps the callable alive while it runs, even if the callback leads to this
    // widget's destruction. The draft is passed by reference to a local, so a callback that needs
    // it later must copy it.
    if (const auto onSubmit = onSubmit_) onSubmit(*draft);
    MediaAIPromptPopover::close();
}

void MediaAIPromptViewController::cancel() {
    assertMainThread();
    MediaAIPromptPopover::close();
}

void MediaAIPromptViewController::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintHUDPopoverPanel(painter, rect(), cornerRadius, kFillAlpha);
}

void MediaAIPromptViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The user types at once; a popup's window takes the keyboard when it is mapped.
    promptField_->setFocus(Qt::PopupFocusReason);
}

// MARK: the one popover

QPointer<MediaAIPromptViewController> MediaAIPromptPopover::s_current;

MediaAIPromptViewController* MediaAIPromptPopover::show(MediaAIActionContext context, QWidget* anchor, int width,
                                                        std::function<void(const MediaAIActionDraft&)> onSubmit) {
    assertMainThread();
    // Closing first keeps the single shared pointer in step with the screen: an earlier popover
    // goes away before its pointer is replaced.
    close();
    auto* window = new PromptPopoverWindow;
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window is the content's parent, so deleting the window on close deletes the content too.
    auto* content = new MediaAIPromptViewController(std::move(context), width, std::move(onSubmit), window);
    layout->addWidget(content);
    // The content fixed its own size in its constructor. The window takes that size before it is
    // shaped and placed, because both steps work from the window's size.
    window->setFixedSize(content->size());
    shapeRoundedWindow(window, MediaAIPromptViewController::cornerRadius);
    window->move(HUDPopoverPresenter::placementNear(anchor, window->size()));
    // The guarded pointer turns null by itself when the content is deleted, including after Qt
    // closes the popup without going through close().
    s_current = content;
    window->show();
    window->activateWindow();
    return content;
}

MediaAIPromptViewController* MediaAIPromptPopover::current() {
    // A popup closed by a click outside lives on until the event loop deletes it.
    MediaAIPromptViewController* content = s_current.data();
    // Visibility separates an open popover from one that is closed but not yet deleted; the latter
    // counts as none.
    return content && content->window()->isVisible() ? content : nullptr;
}

void MediaAIPromptPopover::close() {
    assertMainThread();
    // Closing hides the window at once but defers deletion to the event loop, so submit() and
    // cancel(), which run inside the content's own signals, can still return. With no popover open
    // this does nothing.
    if (MediaAIPromptViewController* content = s_current.data()) content->window()->close();
    s_current.clear();
}

} // namespace brimlark
