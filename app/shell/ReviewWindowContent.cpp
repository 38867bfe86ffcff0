/*
 * Adapts an open review window's controller to the ReviewWindowContent interface. The lookup turns
 * a recording path into a fresh ControllerContent on each call, and that object forwards each
 * method to the controller. Callers therefore meet two kinds of absence: a null handle when no
 * controller was found, and empty results when it went away afterwards.
 */
#include "ReviewWindowContent.h"

#include <QPointer>

namespace brimlark {
namespace {

class ControllerContent final : public ReviewWindowContent {
public:
    explicit ControllerContent(ReviewWindowController* controller) : controller_(controller) {}

    void setTranscript(const std::optional<TranscriptDocument>& document) override {
        if (controller_) controller_->setTranscript(document);
    }
    void setTranscriptFailed(const QString& message) override {
        if (controller_) controller_->setTranscriptFailed(message);
    }
    std::string transcriptText() const override { return controller_ ? controller_->transcriptText() : ""; }
    std::optional<ReviewWindowController::BugReportDraft> currentBugReport() const override {
        return controller_ ? controller_->currentBugReport() : std::nullopt;
    }
    std::vector<std::pair<std::string, std::string>> generatedResults() const override {
        return controller_ ? controller_->generatedResults() : std::vector<std::pair<std::string, std::string>>{};
    }
    QWidget* window() const override { return controller_ ? controller_->window() : nullptr; }

private:
    // QPointer resets itself to null when the controller is destroyed, so a handle kept across
    // long work never dangles; each method has to test it before use.
    QPointer<ReviewWindowController> controller_;
};

} // namespace

ReviewContentLookup systemReviewContent() {
    return [](const std::string& path) -> std::shared_ptr<ReviewWindowContent> {
        ReviewWindowController* controller = ReviewWindowController::openWindow(path);
        if (!controller) return nullptr;
        return std::make_shared<ControllerContent>(controller);
    };
}

} // namespace brimlark
