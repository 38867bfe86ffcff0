// The AI results kept beside a recording: the file's name, its order and cap, strict reading, and
// what a save does to a file it cannot read.

#include "app/review/ReviewResultsStore.h"

#include "support/TemporaryFolder.h"

#include "platform/foundation/AtomicFile.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace brimlark;
using brimlark::testing::TemporaryFolder;

namespace {

// Second 0 is 2025-06-15T15:06:40Z, so at(2) is written as 15:06:42Z.
Date at(int second) { return Date{} + std::chrono::seconds(1'750'000'000 + second); }

// Results made here differ just in their Markdown and time, which is what the tests on order and
// cap tell them apart by.
SavedAIResult textResult(const std::string& markdown, Date createdAt) {
    return {.shape = SavedAIResult::Shape::text,
            .templateId = "summary",
            .badge = "Summary",
            .title = "Summarize",
            .markdown = markdown,
            .createdAt = createdAt};
}

// The issue has expected and actual filled in too, so a field lost between writing and reading
// shows up as an unequal result.
SavedAIResult bugResult(Date createdAt) {
    return {.shape = SavedAIResult::Shape::bugReport,
            .templateId = "bug-report",
            .badge = "BUG REPORT",
            .title = "Bug report",
            .issues = {{.title = "Save fails",
                        .summary = "Nothing is written.",
                        .severity = "high",
                        .stepsToReproduce = {"Open", "Save"},
                        .expected = "A file",
                        .actual = "None"}},
            .createdAt = createdAt};
}

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the next line reads it. Earlier content is replaced.
void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

// The store is one object shared by the whole process, while the folder belongs to the fixture,
// which GoogleTest builds anew for each test. Results are kept apart by the recording's path, not
// by separate stores.
class ReviewResultsStoreTest : public ::testing::Test {
protected:
    // Matches the start of the name alone, so the tests do not depend on what follows "invalid-".
    std::vector<std::string> invalidCopies() const {
        std::vector<std::string> copies;
        for (const auto& name : folder.entries())
            if (name.starts_with("Talk.airesults.json.invalid-")) copies.push_back(name);
        return copies;
    }

    // Declared before the recording's path, which is built from it: members are initialized in the
    // order of their declaration.
    TemporaryFolder folder;
    std::string recording = (folder / "Talk.mp4").string();
    ReviewResultsStore& store = ReviewResultsStore::shared();
};

} // namespace

TEST_F(ReviewResultsStoreTest, TheFileIsNamedByTheRecordingsStemOnly) {
    // Just the last extension is cut off; the dot inside "Talk.final" stays.
    EXPECT_EQ(ReviewResultsStore::resultsURL("/r/Talk.final.mp4"), "/r/Talk.final.airesults.json");
    EXPECT_EQ(ReviewResultsStore::resultsURL("/r/Clip.mov"), "/r/Clip.airesults.json");
}

TEST_F(ReviewResultsStoreTest, ResultsComeBackNewestFirstAndWrittenSortedAndPretty) {
    const SavedAIResult custom{.shape = SavedAIResult::Shape::custom,
                               .badge = "ASK",
                               .title = "Custom request",
                               .prompt = "List the decisions",
                               .markdown = "  - one\n",  // kept as received, spaces and all
                               .createdAt = at(2)};
    // The bug report is saved first and has the earlier time, so the custom result must end up in
    // front of it.
    store.prepend(bugResult(at(1)), recording);
    store.prepend(custom, recording);
    EXPECT_EQ(store.results(recording), (std::vector<SavedAIResult>{custom, bugResult(at(1))}));

    const std::string text = readFile(folder / "Talk.airesults.json");
    std::size_t position = 0;
    // Each search begins where the previous key was found, so the loop passes when the keys can be
    // found in alphabetical order.
    for (const char* key : {"\"badge\"", "\"createdAt\"", "\"issues\"", "\"markdown\"", "\"prompt\"", "\"shape\"",
                            "\"templateId\"", "\"title\""}) {
        const std::size_t found = text.find(key, position);
        // Stops here on a missing key, since npos would otherwise become the start of the next
        // search.
        ASSERT_NE(found, std::string::npos) << key;
        position = found;
    }
    // Pins the layout: list elements are indented by two blanks and their keys by four, and the
    // newest result opens the file.
    EXPECT_NE(text.find("\n  {\n    \"badge\": \"ASK\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"createdAt\": \"2025-06-15T15:06:42Z\""), std::string::npos) << text;
}

TEST_F(ReviewResultsStoreTest, DatesKeepWholeSecondsOnly) {
    // 5.75 seconds come back as 5: the fraction is cut off, as rounding would have given at(6).
    store.prepend(textResult("x", at(5) + std::chrono::milliseconds(750)), recording);
    EXPECT_EQ(store.results(recording).at(0).createdAt, at(5));
}

TEST_F(ReviewResultsStoreTest, TheSeventhSaveDropsTheOldest) {
    // Text and time both carry the number of the save, so after seven saves the six left are 7
    // down to 2.
    for (int i = 1; i <= 7; ++i) store.prepend(textResult("result " + std::to_string(i), at(i)), recording);
    const auto results = store.results(recording);
    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(results.front().markdown, "result 7");
    EXPECT_EQ(results.back().markdown, "result 2");
}

TEST_F(ReviewResultsStoreTest, AnEmptyPathSavesNothing) {
    // An empty path has an empty stem, which would put a file called ".airesults.json" in the
    // working directory; the last check looks for exactly that.
    store.prepend(textResult("x", at(1)), "");
    EXPECT_TRUE(store.results("").empty());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / ".airesults.json"));
}

// One element that does not decode spoils the file: it reads as nothing, reading leaves it where
// it is, and the next save moves it aside before writing the new result alone.
TEST_F(ReviewResultsStoreTest, AFileThatDoesNotDecodeReadsAsNothingAndIsMovedAsideBeforeASave) {
    // A complete element as the store reads it. The cases below each change one thing in it, so
    // nothing else can be the reason for a refusal.
    const std::string good = R"({"badge":"Summary","createdAt":"2025-06-15T15:06:42Z","issues":[],"markdown":"m",)"
                             R"("prompt":"","shape":"text","templateId":"summary","title":"Summarize"})";
    // Builds a list of one good and one damaged element. The text to replace has to occur in the
    // good element: otherwise find returns npos and replace throws std::out_of_range.
    const auto spoilt = [&](const std::string& from, const std::string& to) {
        std::string element = good;
        element.replace(element.find(from), from.size(), to);
        return "[" + good + "," + element + "]";
    };
    struct Case {
        const char* name;
        std::string text;
    };
    // Reading is stricter than saving about dates: a save cuts a fraction of a second off, whereas
    // a file that holds one is refused, and so is "+00:00" even though it means the same as "Z".
    const Case cases[] = {
        {"not JSON", "[{"},
        {"not a list", good},
        {"no prompt", spoilt(R"("prompt":"",)", "")},
        {"unknown shape", spoilt(R"("shape":"text")", R"("shape":"poem")")},
        {"issues not a list", spoilt(R"("issues":[])", R"("issues":{})")},
        {"fractional date", spoilt("15:06:42Z", "15:06:42.500Z")},
        {"date with an offset", spoilt("15:06:42Z", "15:06:42+00:00")},
    };
    // The good file reads: the cases below fail for the reason they name.
    write(folder / "Talk.airesults.json", "[" + good + "]");
    ASSERT_EQ(store.results(recording).size(), 1u);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case moved aside, so that the single copy expected further down
        // belongs to this case.
        for (const auto& name : invalidCopies()) std::filesystem::remove(folder / name);
        write(folder / "Talk.airesults.json", c.text);
        EXPECT_TRUE(store.results(recording).empty());
        EXPECT_TRUE(invalidCopies().empty());  // reading never moves the file

        store.prepend(textResult("new", at(9)), recording);
        // The undamaged element of a spoilt list is not carried over; the new file holds the new
        // result and no other.
        EXPECT_EQ(store.results(recording), std::vector<SavedAIResult>{textResult("new", at(9))});
        const auto copies = invalidCopies();
        ASSERT_EQ(copies.size(), 1u);
        // The copy keeps the unreadable text byte for byte, so nothing of the old file is lost by
        // the save.
        EXPECT_EQ(readFile(folder / copies.front()), c.text);
    }
}

TEST_F(ReviewResultsStoreTest, AFolderAtThePlaceOfTheFileGetsNothingWritten) {
    // Unlike an unreadable file, a folder of that name is not moved aside: the save is dropped,
    // and a later read finds no results.
    std::filesystem::create_directory(folder / "Talk.airesults.json");
    store.prepend(textResult("x", at(1)), recording);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "Talk.airesults.json"));
    EXPECT_TRUE(invalidCopies().empty());
    EXPECT_TRUE(store.results(recording).empty());
}
