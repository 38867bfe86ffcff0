/*
 * Checks the small JSON file that keeps a recording's presentation settings beside the movie.
 * Reading goes from the recording's path to that file and falls back to the default when the file
 * is absent or malformed. Saving replaces the file and posts a notification that carries the
 * recording's path.
 */
#include "app/core/NotificationCenter.h"
#include "app/core/PresentationStore.h"
#include "platform/foundation/AtomicFile.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>

namespace brimlark {
namespace {

TEST(PresentationStore, ReadsLenientlyAboutAbsenceAndStrictlyAboutTypes) {
    const PresentationSpec on{1, {true}};
    const PresentationSpec off{};
    struct Case {
        const char* text;
        PresentationSpec expected;
    };
    // Null counts as absent, and a missing version beside an enabled zoom reads as 1. One value of
    // the wrong type costs the whole file: a version given as text yields the default.
    for (const Case& c : {Case{"{}", off}, Case{R"({"zoom":{"enabled":true}})", on},
                          Case{R"({"version":null,"zoom":null})", off},
                          Case{R"({"version":2,"zoom":{"enabled":null},"extra":[1]})", {2, {false}}},
                          Case{R"({"zoom":{"enabled":"true"}})", off}, Case{R"({"version":"1"})", off},
                          Case{R"({"zoom":true})", off}, Case{"[1]", off}, Case{"not json", off}}) {
        SCOPED_TRACE(c.text);
        testing::TemporaryFolder folder;
        const std::string recording = (folder.path() / "Demo.mp4").string();
        writeFileAtomically(folder.path() / "Demo.presentation.json", c.text);
        EXPECT_EQ(PresentationStore::shared().spec(recording), c.expected);
    }
}

TEST(PresentationStore, SavesSortedPrettyJsonBesideTheRecordingAndPostsEachTime) {
    // Has to outlive the application object, which keeps a reference to it.
    int argc = 0;
    std::unique_ptr<QCoreApplication> ownApp;
    if (!QCoreApplication::instance()) ownApp = std::make_unique<QCoreApplication>(argc, nullptr);
    // The store gets a center of its own, so the count below holds this store's posts alone.
    NotificationCenter center;
    PresentationStore store(center);
    std::vector<QString> posted;
    QObject context;
    center.addObserver(kPresentationDidUpdateNotification, &context,
                       [&](const Notification& n) { posted.push_back(n.userInfo.value("recordingPath").toString()); });

    testing::TemporaryFolder folder;
    const std::string recording = (folder.path() / "Demo.mp4").string();
    EXPECT_EQ(store.spec(recording), PresentationSpec{}) << "no file: zoom off";
    const auto path = store.save({1, {true}}, recording);
    EXPECT_EQ(path, folder.path() / "Demo.presentation.json");
    // Exact to the byte, including the final newline.
    EXPECT_EQ(readFile(path), "{\n  \"version\": 1,\n  \"zoom\": {\n    \"enabled\": true\n  }\n}\n");
    store.save({1, {false}}, recording);
    EXPECT_FALSE(store.spec(recording).zoom.enabled);
    // Two saves give two posts with the full path. They arrive without running the event loop,
    // because saving happens on the main thread.
    EXPECT_EQ(posted, (std::vector<QString>{QString::fromStdString(recording), QString::fromStdString(recording)}));
}

} // namespace
} // namespace brimlark
