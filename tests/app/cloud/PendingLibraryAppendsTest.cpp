// The list of library entries that wait for their append: content it cannot read is moved aside
// whole and said before anything writes the file again, and the entries it can read stay.
#include "app/cloud/CloudLibrary.h"
#include "app/cloud/PendingLibraryAppends.h"
#include "platform/foundation/AtomicFile.h"
#include "support/LogCapture.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

// Everything but the time comes from shareId, so tests can tell entries apart by id alone. The
// clock is read anew on each call, so compare against an item that was kept, not against a second
// call with the same id.
json::Json itemFor(const std::string& shareId) {
    Capture capture;
    capture.kind = CaptureKind::recording;
    capture.fileName = shareId + ".mp4";
    capture.contentType = "video/mp4";
    capture.size = 64;
    const CloudUploadResult result{.responseBody = {{"key", "captures/" + shareId}},
                                   .shareId = shareId,
                                   .shareKey = "key-" + shareId,
                                   .visibility = "unlisted",
                                   .shareUrl = "https://cloud.test/v/" + shareId};
    return libraryItem(capture, result, {.accountKey = "acct-1"}, std::chrono::system_clock::now());
}

// Builds the file's own form of an entry by hand, so a test can write a list to disk without going
// through add().
json::Json entry(const std::string& shareId) { return {{"endpoint", "https://cloud.test"}, {"item", itemFor(shareId)}}; }

// Starts from a readable entry and replaces one member of its item, so a refusal can only be due
// to that member.
json::Json withItemMember(const std::string& shareId, const std::string& key, json::Json value) {
    json::Json one = entry(shareId);
    one["item"][key] = std::move(value);
    return one;
}

// Keeps the order of the list, so a comparison with the result checks the order as well as the
// ids.
std::vector<std::string> shareIdsOf(const std::vector<PendingLibraryAppends::Pending>& pending) {
    std::vector<std::string> ids;
    for (const auto& one : pending) ids.push_back(one.shareId());
    return ids;
}

// rfind with position 0 is a "starts with" test: the part after ".invalid-" is left open. The
// folder is walked in no fixed order, so callers should check the count before they use an index.
std::vector<fs::path> setAside(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& file : fs::directory_iterator(folder))
        if (file.path().filename().string().rfind(std::string(PendingLibraryAppends::kFileName) + ".invalid-", 0) == 0)
            found.push_back(file.path());
    return found;
}

} // namespace

TEST(PendingLibraryAppends, KeepsEntriesOwnerOnlyAndForgetsOnlyTheOnesAppended) {
    TemporaryFolder folder{"pending-appends"};
    PendingLibraryAppends pending(folder.path());
    pending.add("https://cloud.test", itemFor("share-a"));
    pending.add("https://cloud.test", itemFor("share-b"));
    const fs::path file = folder / PendingLibraryAppends::kFileName;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: read and write for
    // the owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // What a pass sent; meanwhile share-b was uploaded again, and its newer entry stays.
    const auto sent = pending.all();
    json::Json newer = itemFor("share-b");
    newer["visibility"] = "private";
    pending.add("https://cloud.test", newer);
    // The list passed in holds share-a and the older share-b, while the pending list now has the
    // share-b marked private. Matching on the share id alone would drop that newer entry too,
    // before it was ever sent.
    pending.remove(sent);
    const auto left = pending.all();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].item, newer);
    // Removal by id takes the entry whatever its content is. It was the last one, and then the
    // file itself has to go, not stay behind as an empty list.
    pending.remove("share-b");
    EXPECT_FALSE(fs::exists(file));
}

TEST(PendingLibraryAppends, ContentItCannotReadIsSetAsideAndSaidBeforeTheNextAdd) {
    struct Case {
        const char* name;
        json::Json document;
        // The share ids expected to survive, in file order; the new entry is put after them when
        // the result is compared.
        std::vector<std::string> readable;
    };
    // The first case holds a well-formed entry, but not inside a list, so nothing of it counts as
    // readable. The later ones put one spoiled entry beside a good one, before or after it, to
    // show that only the spoiled one is left out.
    const std::vector<Case> cases = {
        {"an object instead of a list", {{"endpoint", "https://cloud.test"}, {"item", itemFor("share-a")}}, {}},
        {"a list of texts", json::Json::array({"share-a"}), {}},
        {"an endpoint that is a number",
         json::Json::array({entry("share-a"), {{"endpoint", 443}, {"item", itemFor("share-b")}}}),
         {"share-a"}},
        {"an item that is a list", json::Json::array({entry("share-a"), {{"endpoint", "x"}, {"item", {1, 2}}}}), {"share-a"}},
        {"a share id that is a number", json::Json::array({withItemMember("share-b", "shareId", 7), entry("share-a")}),
         {"share-a"}},
        {"a size that is text", json::Json::array({entry("share-a"), withItemMember("share-b", "size", "64")}),
         {"share-a"}},
        {"a file name that is null", json::Json::array({entry("share-a"), withItemMember("share-b", "fileName", nullptr)}),
         {"share-a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that the count of files set aside below covers this case
        // alone.
        TemporaryFolder folder{"pending-appends"};
        const fs::path file = folder / PendingLibraryAppends::kFileName;
        const std::string written = c.document.dump(2);
        writeFileAtomically(file, written, 0600);

        LogCapture log;
        // The capture has to exist before this line, since the message is logged somewhere between
        // reading the file and the end of add().
        PendingLibraryAppends(folder.path()).add("https://cloud.test", itemFor("share-new"));

        // Nothing the file held is lost: the whole of it went aside, byte for byte, and it was said.
        const auto aside = setAside(folder.path());
        // Stops here on a wrong count, because aside[0] is used from now on.
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readFile(aside[0]), written);
        EXPECT_TRUE(log.contains("Pending library appends: " + file.string())) << c.name;
        EXPECT_TRUE(log.contains("it was kept as " + aside[0].string())) << c.name;
        // What could be read is kept, with the new entry after it.
        std::vector<std::string> expected = c.readable;
        expected.push_back("share-new");
        // A new object has to read the list back from disk, so this checks what was saved. For "a
        // size that is text" that is share-a, then share-new; share-b remains only in the file set
        // aside.
        EXPECT_EQ(shareIdsOf(PendingLibraryAppends(folder.path()).all()), expected);
    }
}
