#pragma once
// A review window with fake services: every callback writes one line to `log`, transcript reads are
// counted, and time moves only when the test advances the clock.

#include "app/composition/FakePlayerBackend.h"
#include "app/recording-surfaces/SurfaceClock.h"
#include "app/review/ReviewWindowController.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/WebLink.h"
#include "tools/review-demo/ReviewCallbackLog.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brimlark::testing {

class ReviewTest : public ::testing::Test {
protected:
    ~ReviewTest() override { closeAll(); }

    // The registry lives for the process: close what a test left open. Fixtures whose services
    // the windows use call it first, so nothing posted reaches a service that is gone.
    static void closeAll() {
        while (!ReviewWindowController::openByPath().empty())
            ReviewWindowController::openByPath().begin()->second->close();
        settle();
    }

    // Runs what was posted to the event loop (the divider's placement, deferred deletions …).
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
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
                },
                // No decoding in window tests: the player's own tests play real movies.
                .makePlayer = [] { return std::make_unique<FakePlayerBackend>(); }};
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

    // Every callback logs one line (its name and arguments) under `label`.
    ReviewWindowController::Callbacks logging(const std::string& label = "") {
        return loggingReviewCallbacks([this, label](const std::string& line) { log.push_back(label + line); });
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
