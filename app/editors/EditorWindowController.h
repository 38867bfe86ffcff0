#pragma once
// The screenshot editor window: one screenshot in its own window with two toolbar rows of
// glass buttons, the canvas in a zooming scroll area, a status line and, for a capture with a
// transcript, a 320-point column on the right. It annotates, frames, extracts text, saves,
// copies the edited image and asks the application for an upload; closing asks about unsaved
// edits.
//
// Every open editor is in windows(), in the order opened, from show() until its window closes.
// Main thread only.

#include "app/core/CaptureModel.h"
#include "app/editors/EditorCanvasModel.h"
#include "app/editors/ScreenshotSaveFlow.h"
#include "app/sharing/AIActionTemplates.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QWidget;

namespace brimlark {

class CenteringScrollArea;
class ColorWell;
class EditorCanvasView;
class GlassButton;
class NotificationCenter;
class SurfaceClock;
class SurfaceTimer;
class TranscriptSidebarView;

namespace platform {
class Clipboard;
}

// Asks the application to upload the capture under "capture" (the editor's saved screenshot).
inline constexpr const char* kPinCardRequestsUploadNotification = "BrimlarkPinCardRequestsUpload";

// The services an editor uses; an empty field takes the application's own.
struct EditorServices {
    Prompts* prompts = nullptr;             // none: dialogs over the editor window
    NotificationCenter* notifications = nullptr;  // none: NotificationCenter::shared()
    platform::Clipboard* clipboard = nullptr;     // none: the system clipboard
    std::shared_ptr<TextRecognizer> textRecognizer;  // none: recognition on this computer
    // The available area of the screen windows open on; none: the primary screen's.
    std::function<std::optional<QSizeF>()> availableScreen;
    // Fills the transcript column of a capture that has one; none: the transcript sidebar, read
    // from the capture's transcript and copying AI prompts to the clipboard.
    std::function<QWidget*(const Capture&)> makeTranscriptSidebar;
    SurfaceClock* clock = nullptr;  // none: the system clock (the status lines' messages)
};

class EditorWindowController final : public QObject {
    Q_OBJECT
public:
    // Opens a new editor window for the screenshot at the capture's path, also when one is
    // already open for it. A file that does not read as a picture beeps and opens nothing (so
    // recordings never open here); nullptr then.
    static EditorWindowController* show(const Capture& capture);
    // Every open editor, in the order opened.
    static const std::vector<EditorWindowController*>& windows();
    // The quit question: each open editor in turn, stopping at the first that keeps its edits.
    // Closes none of them.
    static bool confirmClosingEditors();
    // The application ends: every editor goes without asking again.
    static void discardAll();

    // The services of editors opened from now on.
    static void setServices(EditorServices services);

    // A recording with a transcript gets the 320-point column.
    static bool wantsTranscriptSidebar(const Capture& capture);

    EditorWindowController(Capture capture, QImage image, EditorServices services);
    ~EditorWindowController() override;

    // The window, the canvas and what the window shows.
    QWidget* window() const;
    EditorCanvasView& canvas() const { return *canvas_; }
    CenteringScrollArea& scrollArea() const { return *scrollArea_; }
    QWidget* transcriptColumn() const { return transcriptColumn_; }
    // The transcript sidebar in the column; null without one or when the hook filled the column.
    TranscriptSidebarView* transcriptSidebar() const { return transcriptSidebar_; }
    const std::vector<TranscriptSegment>& transcriptSegments() const { return transcriptSegments_; }
    const Capture& capture() const { return saveFlow_->capture(); }
    ScreenshotSaveFlow& saveFlow() const { return *saveFlow_; }
    QString statusText() const;
    GlassButton* toolButton(EditorTool tool) const;
    GlassButton* frameButton() const;
    GlassButton* shareButton() const;
    ColorWell* colorWell() const;
    QPushButton* saveButton() const;
    QPushButton* saveAsButton() const;
    // The share menu while it is open.
    QMenu* shareMenu() const;

    // The toolbar's actions.
    void zoomIn();
    void zoomOut();
    void zoomReset();
    void toggleTool(EditorTool tool);
    void colorChanged();
    void undoEdit();
    void clearAll();
    void toggleFrame();
    void regenerateFrame();
    void copyEdited();
    void openShareMenu();
    void uploadCurrentEdit();
    void closeWindow();
    void saveEdited();
    void saveEditedAs();
    // Escape: a tool is put down first; without one the window closes (asking first).
    void cancelOperation();

    // Reads the capture's transcript into the sidebar (once, while the window is built).
    void loadTranscript();
    // Puts the prompt of `action` on the clipboard and says so in the sidebar; without a
    // transcript it says "Transcript required." and leaves the clipboard alone. Nothing leaves
    // this computer.
    void copyAIActionPrompt(const AIActionTemplate& action, const std::string& customInstruction);

    // The canvas fitted into the scroll area, never above 1; kept when within 0.001.
    void fitCanvasToScrollView();
    // Shows `message` in the status line; 2.4 s later (on the services' clock) the document's
    // state returns, unless something else was shown meanwhile.
    void showStatusMessage(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Window;
    friend class Window;

    void buildWindow(bool withSidebar);
    TranscriptSidebarView* buildTranscriptSidebar();
    QWidget* buildToolbar();
    void wireCallbacks();
    void setActiveTool(EditorTool tool);
    void setMagnification(double magnification);
    void refreshDocumentState();
    // Shows `message` in the status line until the next message or change of the document.
    void holdStatusMessage(const QString& message);
    bool windowShouldClose();
    void windowWillClose();

    EditorServices services_;
    std::unique_ptr<Prompts> ownPrompts_;  // dialogs over this window when no prompts were given
    Window* window_ = nullptr;
    EditorCanvasView* canvas_ = nullptr;
    CenteringScrollArea* scrollArea_ = nullptr;
    QWidget* transcriptColumn_ = nullptr;
    TranscriptSidebarView* transcriptSidebar_ = nullptr;
    std::vector<TranscriptSegment> transcriptSegments_;
    QLabel* statusLabel_ = nullptr;
    std::unique_ptr<SurfaceTimer> statusReset_;  // a message's return to the document's state
    std::vector<std::pair<EditorTool, QPointer<GlassButton>>> toolButtons_;
    QPointer<GlassButton> frameButton_;
    QPointer<GlassButton> shareButton_;
    QPointer<ColorWell> colorWell_;
    QPointer<QPushButton> saveButton_;
    QPointer<QPushButton> saveAsButton_;
    QPointer<QMenu> shareMenu_;
    std::unique_ptr<ScreenshotSaveFlow> saveFlow_;
    bool closing_ = false;
};

} // namespace brimlark
