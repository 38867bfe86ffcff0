#pragma once
// A review window with fake services: every callback writes one line to `log`, transcript reads are
// counted, and time moves only when the test advances the clock.

#include "app/composition/FakePlayerBackend.h"
#include "app/recording-surfaces/SurfaceClock.h"
#include "app/review/ReviewWindowController.h"
#include "app/transcripts/TranscriptEditing.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/WebLink.h"
#include "tools/review-demo/ReviewCallbackLog.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brimlark::testing {

// A transcript segment with one timed word per blank-separated piece.
inline TranscriptSegmentRecord segment(std::int64_t startMs, std::int64_t endMs, std::string text) {
    TranscriptSegmentRecord record{.startMs = startMs, .endMs = endMs, .text = text};
    // One timed word per blank-separated piece, spread over the segment, as transcribers write them.
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) pieces.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    const std::int64_t step = pieces.empty() ? 0 : (endMs - startMs) / static_cast<std::int64_t>(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i)
        record.words.push_back({.startMs = startMs + step * static_cast<std::int64_t>(i),
                                .endMs = startMs + step * static_cast<std::int64_t>(i + 1),
                                .text = pieces[i]});
    return record;
}

inline TranscriptDocument document(std::vector<TranscriptSegmentRecord> segments) {
    TranscriptDocument doc;
    doc.id = "7E1C0D5A-0000-4000-8000-000000000001";
    doc.recordingId = "Demo.mp4";
    doc.engine = "pocketsphinx";
    doc.locale = "en_US";
    doc.segments = std::move(segments);
    doc.text = TranscriptEditing::joinedText(doc.segments);
    doc.createdAt = doc.updatedAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    return doc;
}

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
