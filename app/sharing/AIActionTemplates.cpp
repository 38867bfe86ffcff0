/*
 * Turns a template from a fixed catalogue and a transcript file into one plain-text prompt. A
 * caller looks a template up by id, has the file read into segments, and hands both to the prompt
 * builder, which quotes the segments as timestamped lines below the instructions. A file that
 * cannot be used ends as an empty segment list, and the prompt can still be built from that. The
 * catalogue is the one piece of shared state; it is filled on first use and read-only afterwards.
 */
#include "AIActionTemplates.h"

#include "app/transcripts/TranscriptText.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Json.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace brimlark {

namespace {

// Builds the templates in the order in which all() hands them out and find() scans them. The ids
// are lookup keys: after a rename, find() gives null for the old string. A duplicate id would
// compile, but find() would reach the first entry alone.
std::vector<AIActionTemplate> buildCatalogue() {
    // Sets every member except outputSchemaJSON, which stays empty. buildAIActionPrompt()
    // therefore writes its schema section only for a template made or altered outside this
    // catalogue.
    const auto action = [](const char* id, const char* label, const char* shortLabel, const char* description,
                           const char* outputFormat, std::vector<std::string> instructions) {
        // Designated initializers must follow the order in which the struct declares its members,
        // so reordering the fields in the header breaks this line. The instructions arrive by
        // value and are moved in, which saves a second copy of the strings.
        return AIActionTemplate{.id = id,
                                .label = label,
                                .shortLabel = shortLabel,
                                .description = description,
                                .outputFormat = outputFormat,
                                .instructions = std::move(instructions)};
    };
    // Shared by "client-follow-up" and "email-draft", so an edit here changes the prompts of both.
    const char* emailFormat = "Markdown email with sections: Subject, Greeting, Body, Next steps, Close.";
    // The elements of an initializer list are const, so each template is copied into the vector.
    // That cost is paid once, because all() keeps the result.
    return {
        action("summary", "Summary", "Summarize", "Create a concise recording summary for someone who did not attend.",
               "Markdown with sections: Overview, Key points, Decisions, Open questions.",
               {"Write an overview of 4 to 6 sentences.", "List the most important points in priority order.",
                "Keep decisions separate from open questions.", "Use direct, factual language without filler."}),
        action("action-items", "Action items", "Action items",
               "Extract owners, tasks, due dates, and blockers from the transcript.",
               "Markdown table with columns: Task, Owner, Due, Evidence, Status.",
               {"Include only actionable work that appears in the transcript.",
                "Use \"Unassigned\" when the owner is unclear.", "Use \"No due date\" when timing is not stated.",
                "Quote or paraphrase the evidence briefly so a reviewer can verify each item."}),
        action("meeting-recap", "Meeting recap", "Recap",
               "Turn the transcript into an internal recap with decisions and next steps.",
               "Markdown email or doc with sections: Subject, Recap, Decisions, Next steps, Risks.",
               {"Write the recap for internal stakeholders.",
                "Lead with the outcome, not a chronological retelling.",
                "Call out decisions, next steps, risks, and unresolved questions.",
                "Keep the tone professional and concise."}),
        action("client-follow-up", "Client follow-up", "Follow-up",
               "Draft a polished external follow-up note from a client call.", emailFormat,
               {"Write the email for an external client or prospect.",
                "Summarize commitments without exposing internal-only uncertainty.",
                "Make the next steps explicit and easy to scan.", "Keep the tone calm and confident."}),
        action("chapters", "Chapters", "Chapters", "Generate timestamped chapters for the recording.",
               "Markdown list of timestamped chapters with brief descriptions.",
               {"Group the transcript into meaningful chapters.",
                "Each chapter must include a start timestamp and a short title.",
                "Use the transcript timing to avoid invented timestamps.", "Keep descriptions to one sentence."}),
        action("bug-report", "Bug report", "Bug report",
               "Convert product feedback or demo issues into reproducible bug reports.",
               "Markdown issue template with sections: Title, Environment, Steps, Expected, Actual, Evidence, Severity.",
               {"Extract only concrete bugs, regressions, or broken flows.",
                "Write reproducible steps from the transcript when available.",
                "Separate expected behavior from actual behavior.", "If multiple bugs appear, create one issue per bug."}),
        action("product-demo-summary", "Product demo summary", "Demo",
               "Turn a product walkthrough into a summary, chapters, CTA, and follow-up.",
               "Markdown with sections: Short summary, Key features shown, Chapters, Viewer CTA, Follow-up email, "
               "Questions, Next steps.",
               {"Summarize for a viewer who will not watch every second.",
                "List the capabilities shown, not generic benefits.",
                "Base the viewer call to action only on the transcript.",
                "Write a concise follow-up email with next steps."}),
        action("async-update", "Async update", "Async", "Convert an async walkthrough into a status report people can scan.",
               "Markdown with sections: What changed, Blocked, Needs review, Decisions needed, Action items, "
               "Slack-ready summary.",
               {"Lead with what changed since the last update when the transcript says so.",
                "Keep blockers separate from decisions needed.",
                "Make the Slack-ready summary short enough to paste into a channel.",
                "Do not invent status, owners, or deadlines."}),
        action("design-feedback", "Design feedback", "Design",
               "Group product or design feedback by screen, priority, and requested change.",
               "Markdown with sections: Feedback by screen or section, Priority, Requested changes, Unresolved "
               "questions, Owners, Evidence.",
               {"Group feedback by screen, feature, or section when possible.",
                "Mark each priority as high, medium, low, or unknown.",
                "Keep unresolved questions separate from requested changes.",
                "Reference timestamps when they are available."}),
        action("support-explanation", "Support explanation", "Support",
               "Create a customer-facing explanation and internal support notes.",
               "Markdown with sections: Customer reply, Internal notes, Steps shown, Help-doc draft, Reply email.",
               {"Write the customer reply in clear support language.",
                "Keep internal-only notes separate from customer-facing text.",
                "List the steps shown in the recording.",
                "Add a help-doc section only if the transcript supports it."}),
        action("changelog", "Changelog", "Changelog", "Draft release notes from a visual walkthrough.",
               "Markdown with sections: Headline, Added, Changed, Fixed, Notes, Suggested announcement.",
               {"Include only product changes shown or discussed.",
                "Use release-note language rather than meeting-recap language.",
                "Keep the notes concise and customer-facing.", "Call out missing version or release-date details."}),
        action("sop", "SOP", "SOP", "Turn repeated explanations into a step-by-step operating procedure.",
               "Markdown doc with sections: Process title, Purpose, Steps, Screens or timestamps, Owner, Review date.",
               {"Write steps in imperative language.", "Reference timestamps when they clarify the process.",
                "Use \"Owner unknown\" and \"Review date needed\" when missing.",
                "Do not add steps not supported by the transcript."}),
        action("investor-update", "Investor update", "Investor",
               "Draft an investor-ready progress update from a founder walkthrough.",
               "Markdown with sections: Subject, Highlights, Metrics mentioned, Risks, Asks, Next milestones.",
               {"Keep a factual, founder-to-investor tone.", "Include metrics only if they appear in the transcript.",
                "Keep asks separate from general next steps.", "Flag missing numbers instead of inventing them."}),
        action("linear-issue", "Linear issue", "Linear", "Create a Linear-ready issue body from the capture.",
               "Markdown with sections: Title, Summary, Priority, Steps, Expected, Actual, Evidence, Acceptance criteria.",
               {"Write a concise issue title.", "Use Linear-friendly Markdown.",
                "Add acceptance criteria when the desired outcome is clear.",
                "Prefer one issue, and say so when the transcript holds several separable issues."}),
        action("jira-issue", "Jira issue", "Jira", "Create a Jira-ready issue description from the capture.",
               "Markdown with sections: Summary, Description, Steps to reproduce, Expected result, Actual result, "
               "Impact, Attachments or timestamps.",
               {"Use a Jira-style issue structure.", "Make the impact explicit when the transcript supports it.",
                "Do not add components or labels unless they are mentioned.",
                "Reference timestamps as evidence."}),
        action("notion-doc", "Notion doc", "Notion", "Draft a Notion-ready doc from the transcript.",
               "Markdown with headings, callouts, checklist items, and links or timestamps when present.",
               {"Write a skimmable doc with clear headings.", "Use checklists for action items.",
                "Use callouts for decisions, risks, or open questions.", "Keep the doc bound to the evidence."}),
        action("email-draft", "Email draft", "Email", "Draft a polished email from the capture context.", emailFormat,
               {"Write a complete email that can be edited and sent.",
                "Use an external-safe tone unless the transcript is clearly internal.",
                "State asks and deadlines explicitly when they are present.",
                "Leave private internal notes out of the email body."}),
        action("slack-update", "Slack update", "Slack", "Turn the recording into a Slack-ready status post.",
               "Markdown with sections: TL;DR, What changed, Needs attention, Action items.",
               {"Write a TL;DR of one or two sentences.", "Use bullets that are easy to scan in Slack.",
                "State asks and blockers clearly.", "Avoid long transcript-style paragraphs."}),
        action("structured-output", "Structured output", "JSON brief",
               "Return a normalized JSON brief for automations and downstream tools.",
               "Strict JSON only. Do not wrap the JSON in Markdown.",
               {"Return valid JSON only.", "Normalize dates, owners, and timestamps when they are present.",
                "Use empty arrays for missing lists.",
                "Set confidence to \"low\" when the transcript evidence is thin."}),
    };
}

// A member's value when it is a JSON number (booleans are not).
std::optional<double> numberAt(const json::Json& object, const char* key) {
    // The type is tested before get<double>(), so a missing key, a null or a string such as "12"
    // counts as no number instead of raising an error. Integers and fractions both come back as
    // double.
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

// Reads one element of the segments array, or gives nothing when it has no usable start or text.
// The unit is chosen by which keys exist, not by what they hold: {"startMs": "x", "start": 3}
// takes the millisecond branch, finds no number there and is refused, although "start" is a
// number.
std::optional<TranscriptSegment> segmentOf(const json::Json& object) {
    // The optional keeps a missing start apart from a start of 0, which is a valid time.
    std::optional<double> start;
    std::optional<double> end;
    // A "startMs" of 65500 with an "endMs" of 70000 gives a start of 65.5 and an end of 70
    // seconds. numberAt() returns a double, so the division keeps parts of a second.
    if (object.contains("startMs") || object.contains("endMs")) {
        // Milliseconds, also when only "endMs" is there: a "start" beside it is not read.
        if (auto ms = numberAt(object, "startMs")) start = *ms / 1000;
        if (auto ms = numberAt(object, "endMs")) end = *ms / 1000;
    } else {
        start = numberAt(object, "start");
        end = numberAt(object, "end");
    }
    const auto text = object.find("text");
    // A missing end does not matter here: a segment with a start and a text is kept without one.
    if (!start || text == object.end() || !text->is_string()) return std::nullopt;
    std::string trimmed = transcript_text::trimmed(text->get<std::string>());
    // Tested after trimming, so a text of nothing but white space counts as no text. This upholds
    // the rule that a segment's text is never empty.
    if (trimmed.empty()) return std::nullopt;
    // A negative start such as -0.4 is raised to 0. The end is passed on as read and is not
    // compared with the start.
    return TranscriptSegment{.start = std::max(*start, 0.0), .end = end, .text = std::move(trimmed)};
}

} // namespace

// The vector is const and lives until the program's statics are destroyed, so references and the
// pointers that find() returns stay valid as long as that.
const std::vector<AIActionTemplate>& AIActionTemplates::all() {
    static const std::vector<AIActionTemplate> catalogue = buildCatalogue();
    return catalogue;
}

// A linear scan with an exact, case-sensitive comparison: "summary" is found, "Summary" gives
// null. The pointer refers into the shared catalogue, so the caller must test it for null and must
// not delete it.
const AIActionTemplate* AIActionTemplates::find(const std::string& id) {
    const auto& catalogue = all();
    const auto it = std::find_if(catalogue.begin(), catalogue.end(), [&](const auto& t) { return t.id == id; });
    return it == catalogue.end() ? nullptr : &*it;
}

// Rounds first and splits into units afterwards, so a carry reaches the next unit: 59.6 becomes 60
// and prints "1:00", and 3599.5 becomes 3600 and prints "1:00:00". Splitting first could leave 60
// in the seconds place.
std::string TranscriptSegment::format(double time) {
    // NaN fails both comparisons below and would reach the integer cast, which is undefined for
    // it, so it leaves here together with the infinities.
    if (!std::isfinite(time)) return "0:00";
    // Compared as doubles first: 2^63 is the first double beyond the 64-bit range.
    const double rounded = std::round(time);
    // The cast is reached only for values above 0 and below 2^63, where it is defined. A time of
    // 0.4 rounds to 0 and takes the first branch, as negative times do.
    const std::int64_t t = rounded <= 0                                ? 0
                           : rounded >= 9223372036854775808.0 ? std::numeric_limits<std::int64_t>::max()
                                                                        : static_cast<std::int64_t>(rounded);
    // The longest result fits: the largest 64-bit count is 2562047788015215 hours, 30 minutes and
    // 7 seconds, which takes 16 digits, 6 characters for ":30:07" and the terminator, 23 bytes in
    // all.
    char text[48];
    // Under an hour the minutes are not padded: 754 gives 754 / 60 = 12 and 754 % 60 = 34, so
    // "12:34".
    if (t < 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(t / 60), static_cast<long long>(t % 60));
    } else {
        // From an hour on the minutes are padded as well: 3725 gives 1 hour, 125 / 60 = 2 minutes
        // and 5 seconds, so "1:02:05". The casts make the arguments match %lld whatever type
        // std::int64_t names on the platform.
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(t / 3600),
                      static_cast<long long>(t % 3600 / 60), static_cast<long long>(t % 60));
    }
    return text;
}

// Loads and parses the file, checks the outer shape, then converts element by element. A fault in
// the shape empties the whole result, while an object that segmentOf() refuses costs just itself.
// The caller cannot tell a missing file from a transcript without usable segments, as both give an
// empty vector.
std::vector<TranscriptSegment> parseTranscript(const std::string& path) {
    if (path.empty()) return {};
    std::optional<json::Json> document;
    try {
        // Reading reports failure by throwing Error, which is caught below; an exception of
        // another type would pass on to the caller. Text that is not a JSON document shows up as
        // an empty optional in the next check.
        document = json::tryParseDocument(readFile(path));
    } catch (const Error&) {
        return {};  // missing, unreadable, a folder, too large
    }
    // The lookup below is by key, so an array or a bare value at the top level has to be turned
    // away first.
    if (!document || !document->is_object()) return {};
    const auto segments = document->find("segments");
    if (segments == document->end() || !segments->is_array()) return {};
    std::vector<TranscriptSegment> kept;
    for (const auto& element : *segments) {
        // Returning here also discards what kept already holds: two good objects followed by the
        // number 7 give no segments.
        if (!element.is_object()) return {};  // one stranger spoils the whole list
        if (auto segment = segmentOf(element)) kept.push_back(std::move(*segment));
    }
    // Stability matters because segmentOf() turns every negative start into 0, and those segments
    // then keep their file order. JSON has no NaN, so the comparison is a valid ordering.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    return kept;
}

// Takes the segments as they come; the sorting is done in parseTranscript(). A line feed inside a
// segment's text is kept, so one segment can span several lines. No segments give an empty string.
std::string transcriptText(const std::vector<TranscriptSegment>& segments) {
    std::string text;
    for (const auto& segment : segments) {
        // Putting the separator before a segment leaves no line feed at the end. Testing the text
        // instead of an index works because each piece begins with "[", so the text is not empty
        // after the first pass.
        if (!text.empty()) text += '\n';
        text += "[" + TranscriptSegment::format(segment.start) + "] " + segment.text;
    }
    return text;
}

// Collects the prompt as a list of lines and joins them at the end, so optional sections need no
// care for separators. An element may hold line feeds of its own, as the transcript does. The
// template need not come from the catalogue.
std::string buildAIActionPrompt(const AIActionTemplate& action, const std::string& captureTitle,
                                const std::vector<TranscriptSegment>& transcript, const std::string& customInstruction) {
    // The same trimmed copy serves the blank test and the output, so an instruction of spaces
    // alone cannot end up as an empty request.
    const std::string request = transcript_text::trimmed(customInstruction);
    // The empty strings become blank lines once joined and set the general rules, the capture's
    // details and the instructions apart.
    std::vector<std::string> lines = {
        "You are Brimlark AI, helping a team turn recording transcripts into useful work artifacts.",
        "Use only the transcript and the capture context the user provided. When the transcript holds too little "
        "evidence, say what is missing instead of inventing details.",
        "Do not expose secrets, credentials, or private personal data beyond what the requested artifact needs.",
        "",
        "Capture title: " + captureTitle,
        "Requested artifact: " + action.label,
        "Specific request: " + (request.empty() ? action.description : request),
        "",
        "Instructions:",
    };
    // The output format follows as the last bullet of the same list, so a template with four
    // instructions gives five bullets.
    for (const auto& instruction : action.instructions) lines.push_back("- " + instruction);
    lines.push_back("- Output format: " + action.outputFormat);
    // Both tests are needed: the optional may be absent, and an empty string inside it would leave
    // a heading with nothing below it.
    if (action.outputSchemaJSON && !action.outputSchemaJSON->empty()) {
        lines.emplace_back();
        lines.emplace_back("JSON schema hint:");
        lines.push_back(*action.outputSchemaJSON);
    }
    lines.emplace_back();
    lines.emplace_back("Transcript:");
    // The whole transcript is one element. Without segments it is an empty string, which the loop
    // below removes, so the prompt then ends with the "Transcript:" heading and no trailing line
    // feed.
    lines.push_back(transcriptText(transcript));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();

    std::string prompt;
    // The parentheses are needed because + binds tighter than ?: does. Without them each line
    // after the first would be replaced by a bare line feed.
    for (std::size_t i = 0; i < lines.size(); ++i) prompt += (i ? "\n" : "") + lines[i];
    return prompt;
}

} // namespace brimlark
