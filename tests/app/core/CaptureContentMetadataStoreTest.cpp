/*
 * Checks a store that keeps one metadata record per capture path in a single JSON file, using a
 * temporary folder for each scenario. The tests save through one store object and then read
 * through a second one or from the raw file, so the result is known to have reached the disk. The
 * later tests put something unusable at the file's place before the store is built, and expect
 * empty records until a save goes through.
 */
#include "app/core/CaptureContentMetadataStore.h"
#include "platform/foundation/AtomicFile.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace brimlark;
using brimlark::testing::TemporaryFolder;

namespace {
// The unnamed stream closes at the end of the statement, so the bytes are on file before a store
// is built. Binary mode keeps them unchanged for the later comparison.
void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Leaves eventsPath unset on purpose: the test of the written text relies on that key being
// absent.
const CaptureContentMetadata kRecord{
    .intent = RecordingIntent::bugReport,
    .markerCount = 2,
    .derivedAssets = {{.kind = ContentAssetKind::fullVideo, .status = ContentAssetStatus::ready, .path = "/r/A.mp4"}},
    .durationSeconds = 45};
} // namespace

TEST(CaptureContentMetadataStore, UnknownPathGivesEmptyRecordAndCaseMatters) {
    TemporaryFolder folder;
    CaptureContentMetadataStore store(folder / "data" / "brimlark");  // made when missing
    EXPECT_EQ(store.url(), folder / "data" / "brimlark" / "capture-metadata.json");
    EXPECT_EQ(store.metadata("/r/A.mp4"), CaptureContentMetadata{});

    store.setMetadata(kRecord, "/r/A.mp4");
    EXPECT_EQ(store.metadata("/r/A.mp4"), kRecord);
    EXPECT_EQ(store.metadata("/r/a.mp4"), CaptureContentMetadata{});
    // The two paths differ only in the case of one letter, so a store that folded case would
    // overwrite the first record here and hold one key instead of two.
    store.setMetadata(CaptureContentMetadata{.markerCount = 7}, "/r/a.mp4");
    EXPECT_EQ(store.metadata("/r/A.mp4"), kRecord);
    EXPECT_EQ(json::parseDocument(readFile(store.url())).size(), 2u);
}

TEST(CaptureContentMetadataStore, RewritesWholeFileAtomicallyAndReadsItBack) {
    TemporaryFolder folder;
    {
        CaptureContentMetadataStore store(folder.path());
        store.setMetadata(kRecord, "/r/B.mp4");
        // B is saved before A, so finding A first in the text shows key order and not the order of
        // saving. This empty record must be gone after the next call.
        store.setMetadata(CaptureContentMetadata{}, "/r/A.mp4");
        store.setMetadata(kRecord, "/r/A.mp4");  // replaces, never appends
    }
    // Pretty, keys sorted, absent optionals left out, nothing left beside the file.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"capture-metadata.json"});
    const std::string text = readFile(folder / "capture-metadata.json");
    EXPECT_LT(text.find("\"/r/A.mp4\""), text.find("\"/r/B.mp4\""));
    EXPECT_LT(text.find("\"derivedAssets\""), text.find("\"durationSeconds\""));
    // Four spaces put the field at the second level of a two-space indent: path keys at two,
    // record fields at four.
    EXPECT_NE(text.find("\n    \"intent\": \"bugReport\""), std::string::npos) << text;
    EXPECT_EQ(text.find("eventsPath"), std::string::npos);

    CaptureContentMetadataStore reread(folder.path());
    EXPECT_EQ(reread.metadata("/r/A.mp4"), kRecord);
    EXPECT_EQ(reread.metadata("/r/B.mp4"), kRecord);
}

TEST(CaptureContentMetadataStore, BadFileSetAsideWithItsBytesBeforeAnyWrite) {
    // Two of these parse but are not objects (an array and null); the other two do not parse, one
    // being cut off and one starting with bytes that are not UTF-8.
    for (const std::string& bad : {std::string("[]"), std::string(R"({"/r/A.mp4":{"markerCount":)"),
                                  std::string("\xff\xfe{}"), std::string("null")}) {
        TemporaryFolder folder;
        writeText(folder / "capture-metadata.json", bad);
        CaptureContentMetadataStore store(folder.path());
        EXPECT_EQ(store.metadata("/r/A.mp4"), CaptureContentMetadata{});
        store.setMetadata(kRecord, "/r/C.mp4");

        const auto names = folder.entries();
        // One name is the new file and the other the old bytes. The assertion stops here on a
        // wrong count, because names[1] is read below.
        ASSERT_EQ(names.size(), 2u) << bad;
        EXPECT_EQ(names[0], "capture-metadata.json");
        EXPECT_EQ(names[1].rfind("capture-metadata.json.invalid-", 0), 0u) << names[1];
        EXPECT_EQ(readFile(folder / names[1]), bad);
        EXPECT_EQ(CaptureContentMetadataStore(folder.path()).metadata("/r/C.mp4"), kRecord);
    }
}

TEST(CaptureContentMetadataStore, RecordOfWrongShapeDroppedOthersKept) {
    TemporaryFolder folder;
    // Bad.mp4 fails on a text markerCount and Array.mp4 on not being an object. The escaped slash
    // in the third key is plain JSON for "/", so it must be found as /r/Good.mp4.
    writeText(folder / "capture-metadata.json",
              R"({"/r/Bad.mp4": {"markerCount": "two", "derivedAssets": []},
                  "/r/Array.mp4": [],
                  "/r\/Good.mp4": {"markerCount": 3, "derivedAssets": [], "intent": "tutorial"}})");
    CaptureContentMetadataStore store(folder.path());
    EXPECT_EQ(store.metadata("/r/Good.mp4"), (CaptureContentMetadata{.intent = RecordingIntent::tutorial,
                                                                      .markerCount = 3}));
    EXPECT_EQ(store.metadata("/r/Bad.mp4"), CaptureContentMetadata{});
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"capture-metadata.json"});  // the file was readable
}

TEST(CaptureContentMetadataStore, FifoAtTheFileIsNeverReadAndNeverBlocks) {
    TemporaryFolder folder;
    // Opening a FIFO for reading normally waits for a writer, and there is none, so a store that
    // simply opened the path would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((folder / "capture-metadata.json").c_str(), 0600), 0);
    CaptureContentMetadataStore store(folder.path());
    EXPECT_EQ(store.metadata("/r/A.mp4"), CaptureContentMetadata{});
    store.setMetadata(kRecord, "/r/A.mp4");
    // A second store has nothing in memory from the first, so the record can only come from a
    // readable file that the save put at this path.
    EXPECT_EQ(CaptureContentMetadataStore(folder.path()).metadata("/r/A.mp4"), kRecord);
}
