// The workflow's view of ReviewWindowController's registry. A handle follows its controller with a
// QPointer: a window closed while a task holds its handle makes every later call a no-op.
#include "app/shell/PostCaptureWorkflow.h"

#include "app/transcripts/CaptionTrackStore.h"

#include <QPointer>

namespace brimlark {

namespace {

// Puts review windows behind the workflow's interfaces: present and openWindow forward to
// ReviewWindowController, and openWindow wraps the controller it finds in a new handle. The handle
// does not own the window. Every call tests the pointer first, so once the controller is destroyed
// isOpen is false and window gives null.
class ControllerHandle final : public ReviewWindowHandle {
public:
    explicit ControllerHandle(ReviewWindowController* controller) : controller_(controller) {}

    bool isOpen() const override { return controller_; }
    void setShareBusy(bool busy, const std::string& label) override {
        if (controller_) controller_->setShareBusy(busy, label);
    }
    void flashUploadConfirmed() override {
        if (controller_) controller_->flashUploadConfirmed();
    }
    void showShareLink(const std::string& url) override {
        if (controller_) controller_->showShareLink(url);
    }
    void confirmCopy() override {
        if (!controller_) return;
        if (ReviewSharingHeader* header = controller_->sharingHeader()) header->confirmCopy();
    }
    void applyRename(const Capture& renamed) override {
        if (controller_) controller_->applyRename(renamed);
    }
    void close() override {
        if (controller_) controller_->close();
    }
    QWidget* window() const override { return controller_ ? controller_->window() : nullptr; }

private:
    QPointer<ReviewWindowController> controller_;
};

class SystemReviewWindows final : public ReviewWindows {
public:
    void present(const Capture& capture, const CaptureContentMetadata& metadata,
                 ReviewWindowController::Callbacks callbacks) override {
        ReviewWindowController& controller = ReviewWindowController::present(capture, metadata, std::move(callbacks));
        // The captions are looked up by path and set last, because the controller to give them to
        // exists only once present has returned.
        controller.setCaptionTrack(CaptionTrackStore::shared().track(capture.path));
    }
    std::shared_ptr<ReviewWindowHandle> openWindow(const std::string& path) override {
        ReviewWindowController* controller = ReviewWindowController::openWindow(path);
        // Null means no window was found for this path. A handle that was given out can still go
        // dead later, so code resuming after a long task asks window() again.
        if (!controller) return nullptr;
        return std::make_shared<ControllerHandle>(controller);
    }
};

} // namespace

ReviewWindows& systemReviewWindows() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static SystemReviewWindows windows;
    return windows;
}

} // namespace brimlark
