#pragma once
// A review window with fake services: every callback writes one line to `log`, transcript reads are
// counted, and time moves only when the test advances the clock.

#include "app/recording-surfaces/SurfaceClock.h"
#include "app/review/ReviewWindowController.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/WebLink.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brimlark::testing {

class ReviewTest : public ::testing::Test {
protected:
    ~ReviewTest() override {
        // The registry lives for the process: close what a test left open.
        while (!ReviewWindowController::openByPath().empty())
            ReviewWindowController::openByPath().begin()->second->close();
        settle();
    }

    // Runs what was posted to the event loop (deferred releases, the divider's placement …).
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    ReviewServices services() {
        return {.clipboard = &clipboard,
                .linkOpener = &opener,
                .clock = &clock,
                .notifications = &center,
                .metadataStore = &store,
                .readTranscript = [this](const std::string&) -> std::optional<TranscriptDocument> {
                    ++transcriptReads;
                    return std::nullopt;
                }};
    }

    static Capture recording(const std::string& path = "/captures/recordings/Demo.mp4") {
        Capture capture;
        capture.kind = CaptureKind::recording;
        capture.path = path;
        capture.fileName = path.substr(path.rfind('/') + 1);
        capture.folder = path.substr(0, path.rfind('/'));
        capture.contentType = "video/mp4";
        capture.size = 12'345'678;
        capture.uploadStatus = "idle";
        return capture;
    }

    // Every callback logs its name (and arguments) under `label`.
    ReviewWindowController::Callbacks logging(const std::string& label = "") {
        ReviewWindowController::Callbacks callbacks;
        const auto simple = [this, label](const char* name) {
            return [this, label, name] { log.push_back(label + name); };
        };
        callbacks.onUpload = simple("onUpload");
        callbacks.onShare = simple("onShare");
        callbacks.onCopyLink = simple("onCopyLink");
        callbacks.onDownload = simple("onDownload");
        callbacks.onEdit = simple("onEdit");
        callbacks.onDelete = simple("onDelete");
        callbacks.onAITranscript = [this, label](QWidget*) { log.push_back(label + "onAITranscript"); };
        callbacks.onPickFolder = simple("onPickFolder");
        callbacks.onMoreOptions = simple("onMoreOptions");
        callbacks.onTagsChanged = [this, label](const std::vector<std::string>& tags) {
            std::string joined;
            for (const auto& tag : tags) joined += (joined.empty() ? "" : ",") + tag;
            log.push_back(label + "onTagsChanged " + joined);
        };
        callbacks.onVisibilityChanged = [this, label](const std::string& v) {
            log.push_back(label + "onVisibilityChanged " + v);
        };
        callbacks.onTitleChanged = [this, label](const std::string& t) { log.push_back(label + "onTitleChanged " + t); };
        callbacks.onTitleCommitted = [this, label](const std::string& path, const std::string& t) {
            log.push_back(label + "onTitleCommitted " + path + " " + t);
        };
        callbacks.onDescriptionChanged = [this, label](const std::string& d) {
            log.push_back(label + "onDescriptionChanged [" + d + "]");
        };
        callbacks.onSeekTo = [this, label](double) { log.push_back(label + "onSeekTo"); };
        return callbacks;
    }

    ReviewWindowController& present(const Capture& capture, const std::string& label = "") {
        return ReviewWindowController::present(capture, {}, logging(label), services());
    }

    platform::FakeClipboard clipboard;
    platform::FakeLinkOpener opener;
    FakeSurfaceClock clock;
    NotificationCenter center;
    ReviewMetadataStore store;
    int transcriptReads = 0;
    std::vector<std::string> log;
};

} // namespace brimlark::testing
