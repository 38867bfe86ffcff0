// The cursor file carried onto a trimmed timeline.
#include "app/composition/SidecarRemap.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

using namespace brimlark;
using brimlark::testing::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

// The 5 s between the ranges drop out, so a time in the second range moves back by 5: 12 becomes 5
// + (12 - 10) = 7. What is kept lasts 15 s.
const std::vector<KeptRange> kKept = {{0, 5}, {10, 20}};

// The stream is a temporary, closed at the end of the statement, so the text is on disk before the
// next call reads the file.
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Writes the text afresh under one fixed name, remaps it in place and parses what the file then
// holds. Each call truncates the last one's file, so several cases can share a folder.
json::Json remapped(const TemporaryFolder& folder, const std::string& text, const std::vector<KeptRange>& ranges) {
    const fs::path file = folder / "rec.cursor.json";
    write(file, text);
    EXPECT_TRUE(SidecarRemap::remapCursorSidecar(file, ranges));
    return json::parseDocument(readFile(file));
}

} // namespace

TEST(SidecarRemapCursor, TimedElementsMoveOrGoAndEverythingElseStays) {
    TemporaryFolder folder;
    const auto out = remapped(folder, R"({"version": 2, "size": {"w": 1280},
        "samples": [{"t": 3, "x": 0.5}, {"t": 7}, {"t": 10}, {"t": 15.5, "kind": "move"}, {"t": 20},
                    {"t": 25}, {"x": 1}, {"t": "soon"}],
        "clicks": [{"t": 12, "button": "left"}]})",
                              kKept);
    // 7 lies in the gap and 25 past the last range, so both go. The bounds count as kept: 10 lands
    // on 5 and 20 on 15. Elements with no t, or one that is no number, stay in their place.
    EXPECT_EQ(out["samples"], json::parseDocument(R"([{"t": 3, "x": 0.5}, {"t": 5}, {"t": 10.5, "kind": "move"},
                                                      {"t": 15}, {"x": 1}, {"t": "soon"}])"));
    EXPECT_EQ(out["clicks"], json::parseDocument(R"([{"t": 7, "button": "left"}])"));
    EXPECT_EQ(out["version"], 2);
    EXPECT_EQ(out["size"], json::parseDocument(R"({"w": 1280})"));
}

TEST(SidecarRemapCursor, OnlyArraysOfObjectsAreTouched) {
    TemporaryFolder folder;
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        // Samples without clicks: only the samples change.
        {R"({"samples": [{"t": 12}]})", R"({"samples": [{"t": 7}]})"},
        // Clicks that are no array of objects stay as they are.
        {R"({"samples": [], "clicks": [{"t": 12}, 3]})", R"({"samples": [], "clicks": [{"t": 12}, 3]})"},
        {R"({"clicks": {"t": 12}})", R"({"clicks": {"t": 12}})"},
    };
    // Both sides are compared as parsed values, so spacing in the rewritten file does not matter.
    for (const auto& c : cases) EXPECT_EQ(remapped(folder, c.input, kKept), json::parseDocument(c.expected)) << c.input;
}

// Ranges the trim refuses for the movie move no sample either: the file stays byte for byte.
TEST(SidecarRemapCursor, RangesTheTrimRefusesLeaveTheFileAsItIs) {
    TemporaryFolder folder;
    const fs::path file = folder / "rec.cursor.json";
    const std::string text = R"({"samples": [{"t": 1}, {"t": 5}], "clicks": [{"t": 0}]})";
    write(file, text);
    // In turn: out of order, the same range twice, overlapping, none at all, and a range of no
    // length.
    for (const std::vector<KeptRange>& ranges :
         {std::vector<KeptRange>{{4, 6}, {0, 2}}, {{0, 2}, {0, 2}}, {{0, 2}, {1, 3}}, {}, {{3, 3}}}) {
        EXPECT_FALSE(SidecarRemap::remapCursorSidecar(file, ranges));
        EXPECT_EQ(readFile(file), text);
    }
    EXPECT_EQ(folder.entries().size(), 1u);
}

TEST(SidecarRemapCursor, UnreadableFilesAreLeftAsTheyAre) {
    TemporaryFolder folder;
    const fs::path notObject = folder / "array.json", broken = folder / "broken.json", fifo = folder / "fifo.json",
                   huge = folder / "huge.json", missing = folder / "missing.json";
    write(notObject, R"([{"t": 1}])");
    write(broken, R"({"samples": [)");
    // Opening a pipe to read normally waits for a writer, and there is none here, so a remap that
    // did so would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    write(huge, R"({"samples": [{"t": 1}], "pad": ")");
    // Lengthens the file to 16 bytes past the read limit without writing that much text.
    fs::resize_file(huge, kFileReadLimit + 16);
    for (const fs::path& file : {notObject, broken, fifo, huge, missing, folder.path()}) {
        EXPECT_FALSE(SidecarRemap::remapCursorSidecar(file, kKept)) << file;
    }
    EXPECT_EQ(readFile(notObject), R"([{"t": 1}])");
    EXPECT_EQ(readFile(broken), R"({"samples": [)");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(fs::file_size(huge), kFileReadLimit + 16);
    EXPECT_FALSE(fs::exists(missing));
    // The array, the broken file, the pipe and the huge file; the missing one was not created.
    EXPECT_EQ(folder.entries().size(), 4u);  // no temporary file left behind
}
