/*
 * Checks the three forms of a bug report: the reply's JSON, the stored JSON and the Markdown text.
 * BugReportIssue::list reads a reply leniently, where a bad member comes out empty and the
 * severity falls back to "unknown". The stored form, written by encodeValue and read by decode, is
 * strict and throws on a missing or mistyped key. The two forms also spell the key for the steps
 * differently, and neither accepts the other's spelling. markdown() then writes the blocks that
 * have text.
 */
#include "app/sharing/BugReportIssue.h"

#include <gtest/gtest.h>

using namespace brimlark;

namespace {

// Takes the text of a whole reply. The text must be valid JSON, because it is parsed here, before
// list sees it; list gets a pointer since it also accepts null for no data at all.
std::vector<BugReportIssue> issuesOf(const char* data) {
    const auto object = json::Json::parse(data);
    return BugReportIssue::list(&object);
}

// Fills all eight fields, so that the round trip and the Markdown tests pass through each of them.
// Its texts appear word for word in the expected Markdown below.
BugReportIssue fullIssue() {
    return {.title = "Export stalls",
            .summary = "The export stops at 99 %.",
            .severity = "high",
            .stepsToReproduce = {"Record 10 s", "Export as MP4"},
            .expected = "The movie is written.",
            .actual = "The progress stays at 99 %.",
            .environment = "Debian 12, X11",
            .evidence = "At 0:07 the bar stops."};
}

} // namespace

TEST(BugReportIssueReply, ListsOnlyArraysOfObjects) {
    // One entry that is no object empties the whole list, even when a good one stands before it.
    // An object always counts, so {} and a title of 3 give two issues.
    const std::pair<const char*, std::size_t> rows[] = {
        {R"({})", 0},
        {R"({"issue": [{"title": "x"}]})", 0},
        {R"({"issues": "Export stalls"})", 0},
        {R"({"issues": [{"title": "a"}, "b"]})", 0},
        {R"({"issues": [{"title": "a"}, null]})", 0},
        {R"({"issues": []})", 0},
        {R"({"issues": [{}, {"title": 3}]})", 2},  // kept even when every field comes out empty
    };
    for (const auto& [data, count] : rows) EXPECT_EQ(issuesOf(data).size(), count) << data;
    EXPECT_TRUE(BugReportIssue::list(nullptr).empty());
    // An array holding one object. The list must sit under "issues" in an object, so a bare array
    // gives nothing although its entry would be acceptable.
    const json::Json notAnObject = json::Json::array({json::Json::object()});
    EXPECT_TRUE(BugReportIssue::list(&notAnObject).empty());
}

TEST(BugReportIssueReply, ReadsEachMemberLeniently) {
    const auto only = issuesOf(R"({"issues": [{"title": "  Crash on save \n"}]})");
    ASSERT_EQ(only.size(), 1u);
    // Members that the reply lacks come out as empty text, except the severity, which always has a
    // word.
    EXPECT_EQ(only[0], (BugReportIssue{.title = "Crash on save", .severity = "unknown"}));

    // A number, null and an array are each read as empty text, not converted. The no-break spaces
    // around "Debian" are trimmed like ordinary ones. Of the five steps, the two blank ones and
    // the number are dropped, and the other two keep their order.
    const auto mixed = issuesOf(R"({"issues": [{
        "summary": 42, "expected": null, "actual": ["no"], "environment": "\u00a0Debian\u00a0",
        "evidence": " 0:07 ", "steps_to_reproduce": ["  Open the window ", "", "   ", 3, "Click Save"]}]})");
    ASSERT_EQ(mixed.size(), 1u);
    EXPECT_EQ(mixed[0], (BugReportIssue{.severity = "unknown",
                                        .stepsToReproduce = {"Open the window", "Click Save"},
                                        .environment = "Debian",
                                        .evidence = "0:07"}));

    // The stored form's key is not the reply's.
    EXPECT_TRUE(issuesOf(R"({"issues": [{"stepsToReproduce": ["Open"]}]})")[0].stepsToReproduce.empty());
    // A single text in place of the list is not taken as one step.
    EXPECT_TRUE(issuesOf(R"({"issues": [{"steps_to_reproduce": "Open"}]})")[0].stepsToReproduce.empty());
}

TEST(BugReportIssueReply, SeverityIsOneOfTheFiveWords) {
    // The word is trimmed and lowercased before it is compared, so " HIGH " gives high. Anything
    // that is still not one of the words, or not a string, gives unknown.
    const std::pair<const char*, const char*> rows[] = {
        {R"("low")", "low"},        {R"("Medium")", "medium"},   {R"(" HIGH ")", "high"},
        {R"("CRITICAL")", "critical"}, {R"("unknown")", "unknown"}, {R"("P1")", "unknown"},
        {R"("")", "unknown"},       {R"(3)", "unknown"},         {R"(null)", "unknown"},
    };
    for (const auto& [value, severity] : rows) {
        // Each value goes into the JSON as it stands, which is why the rows carry their own
        // quotes: this lets 3 and null arrive as a number and a null.
        const std::string data = std::string(R"({"issues": [{"severity": )") + value + "}]}";
        EXPECT_EQ(issuesOf(data.c_str())[0].severity, severity) << value;
    }
}

TEST(BugReportIssueStored, RoundTripsAndRequiresEveryKey) {
    const BugReportIssue issue = fullIssue();
    const json::Json stored = json::encodeValue(issue);
    // One key for each field. A field added to the struct changes this count and needs an entry in
    // the loop below.
    EXPECT_EQ(stored.size(), 8u);
    EXPECT_EQ(stored["stepsToReproduce"], json::Json({"Record 10 s", "Export as MP4"}));
    EXPECT_EQ(json::decode<BugReportIssue>(stored), issue);
    // Empty values are written too, and free-text severities survive.
    const BugReportIssue sparse{.severity = "blocker"};
    EXPECT_EQ(json::encodeValue(sparse).size(), 8u);
    EXPECT_EQ(json::decode<BugReportIssue>(json::encodeValue(sparse)), sparse);

    // Both faults are tried on every key. 7 is the wrong type for each of them, as seven hold text
    // and one holds a list.
    for (const char* key : {"title", "summary", "severity", "stepsToReproduce", "expected", "actual", "environment",
                            "evidence"}) {
        // A fresh copy for each key, so exactly one key is wrong at a time and a key that is not
        // checked cannot hide behind another.
        json::Json missing = stored;
        missing.erase(key);
        EXPECT_THROW(json::decode<BugReportIssue>(missing), json::DecodeError) << key;
        json::Json mistyped = stored;
        mistyped[key] = 7;
        EXPECT_THROW(json::decode<BugReportIssue>(mistyped), json::DecodeError) << key;
    }
    // The value under the reply's key is a valid list, so the name alone is the cause of the
    // exception.
    json::Json replyKey = stored;
    replyKey.erase("stepsToReproduce");
    replyKey["steps_to_reproduce"] = json::Json::array();
    EXPECT_THROW(json::decode<BugReportIssue>(replyKey), json::DecodeError);
}

TEST(BugReportIssueMarkdown, WritesTheBlocksThatHaveText) {
    struct Row {
        BugReportIssue issue;
        std::vector<std::pair<std::string, std::string>> details;
        const char* markdown;
    };
    BugReportIssue onlyEvidence{.evidence = "At 0:07."};
    BugReportIssue onlyEnvironment{.environment = "Debian 12"};
    // The summary of two spaces is not empty, so it is written and followed by a blank line; the
    // trim at the end then removes both, along with the line feed after "Nothing happens."
    BugReportIssue untrimmed{.summary = "  ", .actual = "Nothing happens.\n"};
    // The first row gives no text at all, because neither the title nor the severity is part of
    // the Markdown. Steps are numbered from 1, blocks are parted by one blank line, and a block
    // without text leaves out its heading too.
    const Row rows[] = {
        {BugReportIssue{.title = "Title only", .severity = "high"}, {}, ""},
        {fullIssue(), {},
         "The export stops at 99 %.\n\n**Steps to reproduce**\n1. Record 10 s\n2. Export as MP4\n\n**Expected**\n"
         "The movie is written.\n\n**Actual**\nThe progress stays at 99 %.\n\n**Environment**\nDebian 12, X11\n\n"
         "**Evidence**\nAt 0:07 the bar stops."},
        // Technical details take the environment's place, pair by pair in their order.
        {fullIssue(), {{"Machine", "ThinkPad"}, {"Display", "2560 x 1440"}},
         "The export stops at 99 %.\n\n**Steps to reproduce**\n1. Record 10 s\n2. Export as MP4\n\n**Expected**\n"
         "The movie is written.\n\n**Actual**\nThe progress stays at 99 %.\n\n**Technical details**\n"
         "- Machine: ThinkPad\n- Display: 2560 x 1440\n\n**Evidence**\nAt 0:07 the bar stops."},
        {onlyEvidence, {}, "**Evidence**\nAt 0:07."},
        {onlyEnvironment, {}, "**Environment**\nDebian 12"},
        {onlyEnvironment, {{"Application", "Brimlark 1.0"}}, "**Technical details**\n- Application: Brimlark 1.0"},
        // Emptiness is judged untrimmed; the whole text is trimmed at the end.
        {untrimmed, {}, "**Actual**\nNothing happens."},
    };
    // The expected text also serves as the label, since the rows have no name.
    for (const auto& row : rows) EXPECT_EQ(row.issue.markdown(row.details), row.markdown) << row.markdown;
}
