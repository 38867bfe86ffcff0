/*
 * Checks the way from a transcript on disk to the prompt a user pastes. parseTranscript reads a
 * JSON file into segments sorted by start, and buildAIActionPrompt joins them with a template from
 * the catalogue, a title and an optional request of the user's own, labelling each segment through
 * TranscriptSegment::format. Catalogue, time labels, reading and prompt are tested apart, and one
 * test reads a file that TranscriptStore saved. Expected texts are compared character for
 * character, so a change of wording in the catalogue or the prompt has to be made here too.
 */
#include "app/sharing/AIActionTemplates.h"

#include "app/core/NotificationCenter.h"
#include "app/transcripts/TranscriptStore.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

using namespace brimlark;
using brimlark::testing::TemporaryFolder;

namespace {

// Gives parseTranscript, which takes a path, the text of a test as a real file. Each parse writes
// the same t.json again and replaces the text before it, so one instance can serve many documents
// in turn.
struct TranscriptFiles {
    TemporaryFolder folder{"ai-actions"};
    std::string write(const std::string& name, const std::string& text) {
        const auto path = folder / name;
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the path is handed out. Binary mode keeps the bytes as given.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    std::vector<TranscriptSegment> parse(const std::string& text) { return parseTranscript(write("t.json", text)); }
};

// Keeps the order of the segments, so a comparison with its result checks sorting as well as
// selection.
std::vector<std::string> texts(const std::vector<TranscriptSegment>& segments) {
    std::vector<std::string> out;
    for (const auto& segment : segments) out.push_back(segment.text);
    return out;
}

} // namespace

TEST(AIActionCatalogue, HoldsTheNineteenActionsInButtonOrder) {
    struct Row {
        const char* id;
        const char* label;
        const char* shortLabel;
    };
    // The order of the rows is part of the test: row i is compared with entry i of the catalogue.
    // A new action needs its row at the same place.
    const Row rows[] = {
        {"summary", "Summary", "Summarize"},
        {"action-items", "Action items", "Action items"},
        {"meeting-recap", "Meeting recap", "Recap"},
        {"client-follow-up", "Client follow-up", "Follow-up"},
        {"chapters", "Chapters", "Chapters"},
        {"bug-report", "Bug report", "Bug report"},
        {"product-demo-summary", "Product demo summary", "Demo"},
        {"async-update", "Async update", "Async"},
        {"design-feedback", "Design feedback", "Design"},
        {"support-explanation", "Support explanation", "Support"},
        {"changelog", "Changelog", "Changelog"},
        {"sop", "SOP", "SOP"},
        {"investor-update", "Investor update", "Investor"},
        {"linear-issue", "Linear issue", "Linear"},
        {"jira-issue", "Jira issue", "Jira"},
        {"notion-doc", "Notion doc", "Notion"},
        {"email-draft", "Email draft", "Email"},
        {"slack-update", "Slack update", "Slack"},
        {"structured-output", "Structured output", "JSON brief"},
    };
    const auto& all = AIActionTemplates::all();
    // Stops the test on a difference in size, because the loop indexes both lists with the same i.
    ASSERT_EQ(all.size(), std::size(rows));
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Adds the id of the row to each failure inside the loop, where the checks themselves
        // would not tell which action is meant.
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(all[i].id, rows[i].id);
        EXPECT_EQ(all[i].label, rows[i].label);
        EXPECT_EQ(all[i].shortLabel, rows[i].shortLabel);
        EXPECT_EQ(all[i].instructions.size(), 4u);
        for (const auto& instruction : all[i].instructions) EXPECT_EQ(instruction.back(), '.') << instruction;
        EXPECT_EQ(all[i].description.back(), '.');
        // No entry of the catalogue carries a schema; the prompt test further down sets one on a
        // copy to reach that branch.
        EXPECT_FALSE(all[i].outputSchemaJSON);
        // Compares addresses: find must return the catalogue's own entry, not a copy of it.
        EXPECT_EQ(AIActionTemplates::find(rows[i].id), &all[i]);
    }
    EXPECT_EQ(&AIActionTemplates::all(), &all);  // built once
    // "Summary" is the label of an action whose id is "summary". Lookup goes by the exact id, so
    // neither a label nor another case matches, and an unknown id gives null.
    EXPECT_EQ(AIActionTemplates::find("Summary"), nullptr);
    EXPECT_EQ(AIActionTemplates::find(""), nullptr);

    // The client follow-up and the email draft share one format on purpose of this table: both
    // rows must hold, so a change to either action alone fails here.
    const std::pair<const char*, const char*> formats[] = {
        {"summary", "Markdown with sections: Overview, Key points, Decisions, Open questions."},
        {"action-items", "Markdown table with columns: Task, Owner, Due, Evidence, Status."},
        {"bug-report",
         "Markdown issue template with sections: Title, Environment, Steps, Expected, Actual, Evidence, Severity."},
        {"client-follow-up", "Markdown email with sections: Subject, Greeting, Body, Next steps, Close."},
        {"email-draft", "Markdown email with sections: Subject, Greeting, Body, Next steps, Close."},
        {"slack-update", "Markdown with sections: TL;DR, What changed, Needs attention, Action items."},
        {"structured-output", "Strict JSON only. Do not wrap the JSON in Markdown."},
    };
    for (const auto& [id, format] : formats) EXPECT_EQ(AIActionTemplates::find(id)->outputFormat, format) << id;
    EXPECT_EQ(AIActionTemplates::find("summary")->description,
              "Create a concise recording summary for someone who did not attend.");
    EXPECT_EQ(AIActionTemplates::find("action-items")->instructions[1], "Use \"Unassigned\" when the owner is unclear.");
    EXPECT_EQ(AIActionTemplates::find("sop")->instructions[2],
              "Use \"Owner unknown\" and \"Review date needed\" when missing.");
    EXPECT_EQ(AIActionTemplates::find("structured-output")->instructions[3],
              "Set confidence to \"low\" when the transcript evidence is thin.");
}

TEST(TranscriptTime, FormatsClockLabels) {
    // Seconds are rounded before they are split into fields: 59.5 becomes 60 and reads 1:00, never
    // 0:60, and 3599.5 becomes 3600 and gains an hour field. 3725 is 3600 + 2 * 60 + 5, so
    // 1:02:05. Negative, NaN and infinite values read 0:00. The largest 64-bit count,
    // 9223372036854775807, is 2562047788015215 hours with 1807 s left, which is 30:07; 2^63 is the
    // first value past it.
    const std::pair<double, const char*> rows[] = {
        {0, "0:00"},
        {5, "0:05"},
        {59.4, "0:59"},
        {59.5, "1:00"},
        {3599, "59:59"},
        {3599.4, "59:59"},
        {3599.5, "1:00:00"},
        {3725, "1:02:05"},
        {36000, "10:00:00"},
        {-0.4, "0:00"},
        {-3, "0:00"},
        {std::nan(""), "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
        {-std::numeric_limits<double>::infinity(), "0:00"},
        {-1e300, "0:00"},
        // Beyond 64-bit seconds: the largest count, never an undefined conversion.
        {1e300, "2562047788015215:30:07"},
        {9223372036854775808.0, "2562047788015215:30:07"},
    };
    for (const auto& [seconds, label] : rows) EXPECT_EQ(TranscriptSegment::format(seconds), label) << seconds;
}

TEST(TranscriptReading, SecondsAndMillisecondsGiveTheSameSegments) {
    TranscriptFiles files;
    // The later segment comes first in the file and its text has blanks and a line feed around it,
    // so this input also covers sorting and trimming.
    const auto seconds = files.parse(R"({"segments": [
        {"start": 65.5, "end": 70, "text": "  Second line \n"},
        {"start": 1.25, "text": "First line"}]})");
    const auto millis = files.parse(R"({"segments": [
        {"startMs": 65500, "endMs": 70000, "text": "Second line"},
        {"startMs": 1250, "text": "First line"}]})");
    // 65500 ms and 65.5 s must give the same double, because the segments are compared exactly. An
    // end that the file does not give stays absent and does not become 0.
    const std::vector<TranscriptSegment> expected = {{.start = 1.25, .text = "First line"},
                                                     {.start = 65.5, .end = 70, .text = "Second line"}};
    EXPECT_EQ(seconds, expected);
    EXPECT_EQ(millis, expected);
}

TEST(TranscriptReading, KeepsOnlySegmentsWithAStartAndText) {
    TranscriptFiles files;
    // Five of these twelve entries survive. The first is dropped because its endMs makes it a
    // milliseconds entry, for which "start" in seconds does not count. A start must be a number,
    // not text or a boolean, and a text must be a string with something other than blanks in it. A
    // bad end only loses the end.
    const auto segments = files.parse(R"({"segments": [
        {"endMs": 4000, "start": 3, "text": "milliseconds without a start"},
        {"start": 4, "text": " \n\t "},
        {"start": 5},
        {"start": 6, "text": 7},
        {"start": "8", "text": "a start that is text"},
        {"start": true, "text": "a start that is a boolean"},
        {"text": "no start"},
        {"start": -2.5, "end": -1, "text": "before the start"},
        {"start": 9, "end": "10", "text": "end as text"},
        {"startMs": 1e300, "text": "far away"},
        {"start": 9, "text": "equal start, later in the file"},
        {"start": 0, "text": "<b>markup</b>\u0007 stays"}]})");
    // The start of -2.5 is raised to 0 and so ties with the markup entry, and two entries start at
    // 9. Ties keep the order of the file, so the sort has to be stable. Markup and the control
    // character pass through unchanged.
    EXPECT_EQ(texts(segments), (std::vector<std::string>{"before the start", "<b>markup</b>\a stays", "end as text",
                                                         "equal start, later in the file", "far away"}));
    EXPECT_EQ(segments[0].start, 0);
    EXPECT_EQ(segments[0].end, -1);  // the end is not clamped
    // The entry whose end was the text "10": it stays in the list, without an end.
    EXPECT_FALSE(segments[2].end);
    // 1e300 ms divided by 1000; a start this large is kept and not cut to a limit.
    EXPECT_DOUBLE_EQ(segments[4].start, 1e297);
}

TEST(TranscriptReading, AnythingElseGivesNoSegments) {
    TranscriptFiles files;
    // The rows with "a string" and null show the difference from a faulty object: an entry that is
    // no object empties the whole list, even the good segment before it, whereas an object with a
    // bad member is dropped alone.
    const char* documents[] = {
        "",
        "not json",
        "[]",
        "{}",
        R"({"segments": {}})",
        R"({"segments": "text"})",
        R"({"segments": [{"start": 1, "text": "kept"}, "a string"]})",
        R"({"segments": [{"start": 1, "text": "kept"}, null]})",
        R"({"lines": [{"start": 1, "text": "other key"}]})",
    };
    for (const char* document : documents) EXPECT_TRUE(files.parse(document).empty()) << document;
    // These three go past the helper, because they test the path and not the text: an empty path,
    // a file that does not exist and a folder each give an empty list, with no exception.
    EXPECT_TRUE(parseTranscript("").empty());
    EXPECT_TRUE(parseTranscript((files.folder / "missing.json").string()).empty());
    EXPECT_TRUE(parseTranscript(files.folder.path().string()).empty());
}

TEST(TranscriptReading, ReadsTheRecordingsOwnSideFile) {
    TemporaryFolder folder{"ai-actions-side"};
    NotificationCenter center;
    TranscriptDocument document{.id = "A", .recordingId = "take.mp4", .text = "Hello there. Next topic."};
    // Saved with the later segment first, so the order expected below comes from the reading side
    // or the store, not from this list.
    document.segments = {{.startMs = 4200, .endMs = 6000, .text = "Next topic."},
                         {.startMs = 0, .endMs = 1500, .text = "Hello there.", .speaker = "Ann"}};
    const auto recording = brimlark::testing::standInFile(folder / "take.mp4");
    // The store picks the name itself: take.mp4 gives take.transcript.json. The returned path is
    // then read back without the store's help.
    const auto path = TranscriptStore(center).save(document, recording);
    EXPECT_EQ(path.filename(), "take.transcript.json");
    // The stored milliseconds come back as seconds: 1500 as 1.5 and 4200 as 4.2. The speaker and
    // the document's full text do not appear in the segments.
    EXPECT_EQ(parseTranscript(path.string()),
              (std::vector<TranscriptSegment>{{.start = 0, .end = 1.5, .text = "Hello there."},
                                              {.start = 4.2, .end = 6, .text = "Next topic."}}));
}

TEST(AIActionPrompt, SummaryPromptAsTheUserPastesIt) {
    // The first segment has an end and the second has none; the prompt shows only the start of
    // each, so both lines have the same form.
    const std::vector<TranscriptSegment> segments = {{.start = 5, .end = 9, .text = "We ship on Friday."},
                                                     {.start = 3725, .text = "Ann owns the release notes."}};
    // The empty request at the end lets the template's own description stand in the request line.
    // The output format closes the list of instructions, and no line feed follows the last
    // segment.
    EXPECT_EQ(buildAIActionPrompt(*AIActionTemplates::find("summary"), "Team demo.mp4", segments, ""),
              "You are Brimlark AI, helping a team turn recording transcripts into useful work artifacts.\n"
              "Use only the transcript and the capture context the user provided. When the transcript holds too "
              "little evidence, say what is missing instead of inventing details.\n"
              "Do not expose secrets, credentials, or private personal data beyond what the requested artifact needs.\n"
              "\n"
              "Capture title: Team demo.mp4\n"
              "Requested artifact: Summary\n"
              "Specific request: Create a concise recording summary for someone who did not attend.\n"
              "\n"
              "Instructions:\n"
              "- Write an overview of 4 to 6 sentences.\n"
              "- List the most important points in priority order.\n"
              "- Keep decisions separate from open questions.\n"
              "- Use direct, factual language without filler.\n"
              "- Output format: Markdown with sections: Overview, Key points, Decisions, Open questions.\n"
              "\n"
              "Transcript:\n"
              "[0:05] We ship on Friday.\n"
              "[1:02:05] Ann owns the release notes.");
}

TEST(AIActionPrompt, RequestSchemaHintAndEmptyTranscript) {
    const AIActionTemplate& summary = *AIActionTemplates::find("summary");
    const std::vector<TranscriptSegment> one = {{.start = 0, .text = "Hi."}};
    // Cuts one line out of the prompt, from the heading up to the next line feed. If the heading
    // were missing, find would give npos and substr would throw, so the test fails instead of
    // comparing an empty text.
    const auto requestLine = [&](const std::string& custom) {
        const std::string prompt = buildAIActionPrompt(summary, "t", one, custom);
        const auto begin = prompt.find("Specific request: ");
        return prompt.substr(begin, prompt.find('\n', begin) - begin);
    };
    EXPECT_EQ(requestLine(""), "Specific request: " + summary.description);
    // A request of blanks alone counts as no request. Otherwise only the ends are trimmed, as the
    // next two checks show.
    EXPECT_EQ(requestLine(" \n\t "), "Specific request: " + summary.description);
    EXPECT_EQ(requestLine("  list the risks \n"), "Specific request: list the risks");
    EXPECT_EQ(requestLine("keep  inner  spaces"), "Specific request: keep  inner  spaces");

    // No schema line without a hint; with one it sits after the output format, unchanged.
    EXPECT_EQ(buildAIActionPrompt(summary, "t", one, "").find("JSON schema hint:"), std::string::npos);
    // A copy, because the catalogue is shared by all tests in the process and the reference to it
    // is const.
    AIActionTemplate withSchema = summary;
    withSchema.outputSchemaJSON = "{\n  \"type\": \"object\"\n}";
    EXPECT_NE(buildAIActionPrompt(withSchema, "t", one, "")
                  .find("- Output format: " + summary.outputFormat +
                        "\n\nJSON schema hint:\n{\n  \"type\": \"object\"\n}\n\nTranscript:\n[0:00] Hi."),
              std::string::npos);
    // A hint that is set but empty behaves like one that is not set, so no heading stands in the
    // prompt with nothing below it.
    withSchema.outputSchemaJSON = "";
    EXPECT_EQ(buildAIActionPrompt(withSchema, "t", one, "").find("JSON schema hint:"), std::string::npos);

    // Without segments the prompt ends with the transcript heading, no line feed after it.
    const std::string empty = buildAIActionPrompt(summary, "a\nb", {}, "");
    // A title with a line feed goes in with it, so the title can span two lines and the prompt's
    // line count is not fixed.
    EXPECT_TRUE(empty.ends_with("\n\nTranscript:")) << empty;
    EXPECT_NE(empty.find("Capture title: a\nb\n"), std::string::npos);  // carried unchanged
    EXPECT_EQ(transcriptText({}), "");
}
