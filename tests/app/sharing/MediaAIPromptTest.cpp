// The AI prompt popover on Qt's offscreen platform, and its draft record.

#include "app/sharing/MediaAIPrompt.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimlark;

namespace {

// The file name is whatever follows the last slash, so "/p/a.png" gives "a.png". Without a slash,
// rfind returns npos, and adding 1 wraps it to 0, which keeps the whole path.
Capture captureOf(CaptureKind kind, const std::string& path) {
    return {.kind = kind, .path = path, .fileName = path.substr(path.rfind('/') + 1)};
}

// One shown popover whose drafts are collected; closed when the test ends.
struct PopoverTest : ::testing::Test {
    // Filled by the callback passed in show(), which captures the fixture, so no popover may
    // outlive the test that opened it.
    std::vector<MediaAIActionDraft> drafts;

    MediaAIPromptViewController* show(CaptureKind kind, const std::string& path) {
        MediaAIPromptViewController* content = MediaAIPromptPopover::show(
            {captureOf(kind, path)}, nullptr, 360, [this](const MediaAIActionDraft& d) { drafts.push_back(d); });
        // EXPECT is used because ASSERT can only return from a void function, and this one returns
        // the content.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(content->window()));
        return content;
    }
    // Deletions posted with deleteLater wait for an event loop that the tests do not run. Sending
    // them by hand destroys such widgets here, before the next test starts.
    void TearDown() override {
        MediaAIPromptPopover::close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace

TEST(MediaAIActionDraftRecord, MadeFromTheTypedRequest) {
    // 37,845,250 ms after midnight is 10 h (36,000 s) + 30 min (1,800 s) + 45.250 s, which is the
    // 10:30:45.250Z expected in the JSON below. The quarter second shows that milliseconds survive
    // storing.
    const Date now = std::chrono::sys_days(std::chrono::year(2026) / 12 / 15) + std::chrono::milliseconds(37'845'250);
    // Whitespace is trimmed at both ends only: the double space inside the request has to stay.
    const auto recording = MediaAIActionDraft::make(captureOf(CaptureKind::recording, "/v/Team demo.mp4"),
                                                    " \n list  the risks\n", now);
    ASSERT_TRUE(recording);
    EXPECT_EQ(*recording, (MediaAIActionDraft{.prompt = "list  the risks",
                                              .capturePath = "/v/Team demo.mp4",
                                              .captureKind = CaptureKind::recording,
                                              .assetKind = MediaAIAssetKind::video,
                                              .createdAt = now}));
    const auto shot = MediaAIActionDraft::make(captureOf(CaptureKind::screenshot, "/p/a.png"), "crop it", now);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->assetKind, MediaAIAssetKind::image);
    // Empty text and text made only of spaces, tabs or newlines yield no draft at all, rather than
    // a draft with an empty prompt.
    for (const char* blank : {"", "   ", " \n\t "})
        EXPECT_FALSE(MediaAIActionDraft::make(captureOf(CaptureKind::screenshot, "/p/a.png"), blank, now)) << blank;

    const json::Json stored = json::encodeValue(*recording);
    EXPECT_EQ(stored, json::Json::parse(R"({"prompt": "list  the risks", "capturePath": "/v/Team demo.mp4",
        "captureKind": "recording", "assetKind": "video", "createdAt": "2026-12-15T10:30:45.250Z"})"));
    EXPECT_EQ(json::decode<MediaAIActionDraft>(stored), *recording);
    // Each round erases one key from a fresh copy, so a throw can only come from that key. All
    // five are required and none falls back to a default.
    for (const char* key : {"prompt", "capturePath", "captureKind", "assetKind", "createdAt"}) {
        json::Json missing = stored;
        missing.erase(key);
        EXPECT_THROW(json::decode<MediaAIActionDraft>(missing), json::DecodeError) << key;
    }
    // The value is still a string, so this checks the set of allowed names and not just the JSON
    // type.
    json::Json badKind = stored;
    badKind["assetKind"] = "movie";
    EXPECT_THROW(json::decode<MediaAIActionDraft>(badKind), json::DecodeError);
    json::Json badDate = stored;
    badDate["createdAt"] = "yesterday";
    EXPECT_THROW(json::decode<MediaAIActionDraft>(badDate), json::DecodeError);
}

TEST_F(PopoverTest, SaysWhatItAsksForEachKind) {
    struct Row {
        CaptureKind kind;
        const char* kindText;
        const char* placeholder;
    };
    // The path has no extension, so the texts can only follow from the capture's kind. The second
    // round opens its popover while the first is still up.
    for (const Row& row : {Row{CaptureKind::recording, "Video", "Ask AI for chapters, tickets, follow-ups..."},
                           Row{CaptureKind::screenshot, "Image", "Ask AI to edit, explain, or create a task..."}}) {
        MediaAIPromptViewController* content = show(row.kind, "/c/capture");
        EXPECT_EQ(content->kindLabel()->text(), row.kindText);
        EXPECT_EQ(content->promptField()->placeholderText(), row.placeholder);
        EXPECT_EQ(content->width(), 360);
        EXPECT_EQ(content->cancelButton()->text(), "Cancel");
        EXPECT_EQ(content->draftButton()->text(), "Draft");
        EXPECT_TRUE(content->window()->windowFlags().testFlag(Qt::Popup));
        // Equal sizes mean the popup window adds no margin or frame around its content.
        EXPECT_EQ(content->window()->size(), content->size());
        // The field has focus from the start, so a user can type without clicking first.
        EXPECT_EQ(QApplication::focusWidget(), content->promptField());
    }
}

TEST_F(PopoverTest, OnlyOneIsOpenAtATime) {
    MediaAIPromptViewController* first = show(CaptureKind::screenshot, "/p/1.png");
    // QPointer turns null if the window is destroyed, so the check below holds whether the first
    // popover was deleted or only hidden.
    QPointer<QWidget> firstWindow = first->window();
    MediaAIPromptViewController* second = show(CaptureKind::screenshot, "/p/2.png");
    EXPECT_EQ(MediaAIPromptPopover::current(), second);
    EXPECT_TRUE(!firstWindow || !firstWindow->isVisible());
    // Closed by the user (Escape, a click outside): nothing is held any more.
    second->window()->close();
    EXPECT_EQ(MediaAIPromptPopover::current(), nullptr);
}

TEST_F(PopoverTest, ABlankRequestKeepsItOpenAndATypedOneIsHandedOver) {
    MediaAIPromptViewController* content = show(CaptureKind::screenshot, "/p/shot.png");
    // Return and the Draft button are both tried on the same blank text, as either one could
    // submit.
    content->promptField()->setText("   \t ");
    QTest::keyClick(content->promptField(), Qt::Key_Return);
    content->draftButton()->click();
    EXPECT_TRUE(drafts.empty());
    EXPECT_EQ(MediaAIPromptPopover::current(), content);

    // keyClicks inserts into what the field already holds, so the blank text has to go first.
    content->promptField()->clear();
    QTest::keyClicks(content->promptField(), " file  a ticket ");
    // Taken before the key press, so the draft's own timestamp, made during it, cannot be earlier.
    const Date before = std::chrono::system_clock::now();
    QTest::keyClick(content->promptField(), Qt::Key_Return);
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].prompt, "file  a ticket");
    EXPECT_EQ(drafts[0].capturePath, "/p/shot.png");
    EXPECT_EQ(drafts[0].captureKind, CaptureKind::screenshot);
    EXPECT_EQ(drafts[0].assetKind, MediaAIAssetKind::image);
    EXPECT_GE(drafts[0].createdAt, before);
    EXPECT_EQ(MediaAIPromptPopover::current(), nullptr);
}

TEST_F(PopoverTest, CancelNeverSubmits) {
    MediaAIPromptViewController* content = show(CaptureKind::recording, "/v/take.mp4");
    // This text would make a valid draft, so an empty list shows that Cancel dropped it, not that
    // it was blank.
    content->promptField()->setText("chapters please");
    content->cancelButton()->click();
    EXPECT_TRUE(drafts.empty());
    EXPECT_EQ(MediaAIPromptPopover::current(), nullptr);
}
