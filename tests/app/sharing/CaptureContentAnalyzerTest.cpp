/*
 * Follows the events of a recording from lines of text to the stored record. SemanticEvent encodes
 * and decodes single lines, loadMarkers collects marker times from a file of them, and
 * buildChapters turns the times and the movie's length into chapters. metadata() puts these
 * together into a record, and analyze() delivers such a record to a store while the Qt event loop
 * runs. The last test goes the same way through the command line tool, in a process of its own.
 */
#include "app/sharing/CaptureContentAnalyzer.h"

#include "app/capture/SemanticEvent.h"
#include "app/core/CaptureContentMetadataStore.h"

#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"
#include "platform/system/Process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

using namespace brimlark;
using brimlark::testing::TemporaryFolder;

namespace {
// The temporary stream closes at the end of the statement, so the file is complete when the caller
// reads it.
void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Starts with an event that is not a marker, so a count taken from this text also shows that other
// kinds are skipped. encodeLine gives no value for a note that is not UTF-8; these events have no
// note, so the result can be dereferenced.
std::string markerLines(std::initializer_list<std::int64_t> tsMs) {
    std::string text = R"({"kind":"recording.started","tsMs":0})" "\n";
    for (const auto ms : tsMs) text += *SemanticEvent::encodeLine({.tsMs = ms, .kind = SemanticEventKind::marker}) + "\n";
    return text;
}

// The chapters are the second of the derived assets, after the full video, and their payload is
// JSON text. A record without assets or without a payload throws here and fails the test.
std::vector<Chapter> payloadChapters(const CaptureContentMetadata& record) {
    return json::parse<std::vector<Chapter>>(record.derivedAssets.at(1).payload.value());
}

// The size check comes first because the loop indexes both lists; it leaves only this helper, not
// the calling test. Times are compared with a small tolerance, since an end such as 11.999 comes
// from a subtraction.
void expectChapters(const std::vector<Chapter>& actual, const std::vector<Chapter>& expected, const char* label) {
    ASSERT_EQ(actual.size(), expected.size()) << label;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].title, expected[i].title) << label;
        EXPECT_NEAR(actual[i].startSec, expected[i].startSec, 1e-9) << label << " " << expected[i].title;
        EXPECT_NEAR(actual[i].endSec, expected[i].endSec, 1e-9) << label << " " << expected[i].title;
    }
}
} // namespace

TEST(SemanticEventLine, EncodesSortedKeysAndReadsBack) {
    const SemanticEvent bare{.tsMs = 12345, .kind = SemanticEventKind::marker};
    // Keys come in alphabetical order and a note or meta that is not set leaves no key, so equal
    // events give equal lines.
    EXPECT_EQ(SemanticEvent::encodeLine(bare), R"({"kind":"marker","tsMs":12345})");
    const SemanticEvent full{.tsMs = 7, .kind = SemanticEventKind::windowSwitch, .note = "a/b",
                             .meta = std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}}};
    EXPECT_EQ(SemanticEvent::encodeLine(full), R"({"kind":"window.switch","meta":{"a":"1","b":"2"},"note":"a/b","tsMs":7})");
    // \xc3 opens a two-byte UTF-8 sequence that never ends. Such a note gives no line at all, not
    // a repaired one.
    EXPECT_FALSE(SemanticEvent::encodeLine({.note = "\xc3"}));
    for (const auto& event : {bare, full}) EXPECT_EQ(SemanticEvent::decodeLine(*SemanticEvent::encodeLine(event)), event);
}

TEST(SemanticEventLine, DecodesOnlyWholeEventsOfKnownKinds) {
    struct Case {
        const char* line;
        std::optional<SemanticEvent> expected;
    };
    using K = SemanticEventKind;
    // Blanks around the JSON and a final carriage return are accepted, and \/ reads as a slash.
    // The time must be a whole number that fits 64 bits: 9223372036854775808 is one too many, and
    // 1.5 or "1" are not converted. A negative time is allowed. Kinds match by exact case, meta
    // values must be text, and the line must hold one object and nothing after it.
    const std::vector<Case> cases = {
        {R"({"kind":"recording.ended","tsMs":45000})", SemanticEvent{.tsMs = 45000, .kind = K::recordingEnded}},
        {" { \"tsMs\" : 3 ,\t\"kind\":\"scene.change\" }\r", SemanticEvent{.tsMs = 3, .kind = K::sceneChange}},
        {R"({"kind":"idle","tsMs":1,"note":"a\/b"})", SemanticEvent{.tsMs = 1, .kind = K::idle, .note = "a/b"}},
        {R"({"kind":"click","tsMs":-5})", SemanticEvent{.tsMs = -5, .kind = K::click}},
        {R"({"kind":"marker"})", std::nullopt},
        {R"({"tsMs":1})", std::nullopt},
        {R"({"kind":"Marker","tsMs":1})", std::nullopt},
        {R"({"kind":"marker","tsMs":1.5})", std::nullopt},
        {R"({"kind":"marker","tsMs":"1"})", std::nullopt},
        {R"({"kind":"marker","tsMs":9223372036854775808})", std::nullopt},
        {R"({"kind":"marker","tsMs":1e300})", std::nullopt},
        {R"({"kind":"marker","tsMs":1,"meta":{"a":1}})", std::nullopt},
        {"{\"kind\":\"marker\",\"tsMs\":1,\"note\":\"\xff\"}", std::nullopt},
        {R"([{"kind":"marker","tsMs":1}])", std::nullopt},
        {R"({"kind":"marker","tsMs":1} {})", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SemanticEvent::decodeLine(c.line), c.expected) << c.line;
}

TEST(CaptureContentAnalyzer, BuildsChaptersFromMarkers) {
    struct Case {
        const char* label;
        std::vector<double> markers;
        double duration;
        std::vector<Chapter> expected;
    };
    // A chapter ends 0.001 s before the next one starts. The last ends with the movie, but at
    // least 0.5 s after its own start: a marker at 44.8 in a 45 s movie gives 45.3, and one at 50
    // gives 50.5. An intro appears only when the first marker lies later than 5 s.
    const std::vector<Case> cases = {
        {"out of order, intro", {30.0, 12.0}, 45,
         {{0, 11.999, "Intro"}, {12, 29.999, "Chapter 1"}, {30, 45, "Chapter 2"}}},
        {"near the end", {44.8}, 45, {{0, 44.799, "Intro"}, {44.8, 45.3, "Chapter 1"}}},
        {"no markers", {}, 20, {{0, 20, "Recording"}}},
        {"no markers, no length", {}, 0, {}},
        {"at 5.000 s no intro", {5.0}, 10, {{5, 10, "Chapter 1"}}},
        {"at 5.001 s an intro", {5.001}, 10, {{0, 5.0, "Intro"}, {5.001, 10, "Chapter 1"}}},
        {"past the end", {2.0, 50.0}, 45, {{2, 49.999, "Chapter 1"}, {50, 50.5, "Chapter 2"}}},
        {"unreadable movie", {1.0, 3.0}, 0, {{1, 2.999, "Chapter 1"}, {3, 3.5, "Chapter 2"}}},
        {"equal markers make one chapter", {10.0, 10.0, 2.0}, 20,
         {{2, 9.999, "Chapter 1"}, {10, 20, "Chapter 2"}}},
    };
    // Markers are given as loadMarkers may deliver them, unsorted and with repeats; putting them
    // in order and merging equal ones is the work of buildChapters.
    for (const auto& c : cases) expectChapters(CaptureContentAnalyzer::buildChapters(c.markers, c.duration), c.expected, c.label);
}

TEST(CaptureContentAnalyzer, LoadsMarkersSkippingWhatDoesNotDecode) {
    TemporaryFolder folder;
    const auto events = folder / "rec.events.jsonl";
    // Mixes line endings, blank lines, garbage, a marker without a time, an unknown kind and a
    // click, which is a known kind but no marker. Each is passed over without ending the reading.
    writeText(events, "{\"kind\":\"recording.started\",\"tsMs\":0}\r\n"
                      "{\"kind\":\"marker\",\"tsMs\":30000}\r\n"
                      "garbage\n\n\n"
                      "{\"kind\":\"marker\"}\n"
                      "{\"kind\":\"zoom\",\"tsMs\":5}\n"
                      "{\"kind\":\"click\",\"tsMs\":6}\n"
                      "{\"kind\":\"marker\",\"tsMs\":12000}\n"
                      "{\"kind\":\"marker\",\"tsMs\":12000}");  // no final line feed
    // Times come back in seconds, in the order of the file and with the repeated one kept, so
    // 30000, 12000 and 12000 ms count as three markers.
    EXPECT_EQ(CaptureContentAnalyzer::loadMarkers(events), (LoadedMarkers{3, {30.0, 12.0, 12.0}}));

    // The file holds a valid marker at 1000 ms before the bad byte. It must still give nothing,
    // because text that is not UTF-8 is refused as a whole and not line by line.
    writeText(folder / "bad-utf8.jsonl", markerLines({1000}) + "\xff\n");
    // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo((folder / "fifo.jsonl").c_str(), 0600), 0);
    // /dev/zero never ends, so a reader that went on to the end of the file would not return. Each
    // of these gives the same empty result as having no path.
    for (const auto& unread : std::vector<std::optional<std::filesystem::path>>{
             std::nullopt, folder / "missing.jsonl", folder / "bad-utf8.jsonl", folder / "fifo.jsonl", folder.path(),
             "/dev/zero"})
        EXPECT_EQ(CaptureContentAnalyzer::loadMarkers(unread), LoadedMarkers{});

    std::string many;
    many.reserve(1'000'000 * 32);
    // Every thousandth step, starting with 0, adds a marker, which makes 1000 of them. Each brings
    // its own recording.started line, so the file has 1,001,000 lines, enough to show a limit on
    // lines or a slow reader.
    for (int i = 0; i < 1'000'000; ++i) many += i % 1000 ? "{\"kind\":\"idle\",\"tsMs\":1}\n" : markerLines({i});
    writeText(folder / "many.jsonl", many);
    EXPECT_EQ(CaptureContentAnalyzer::loadMarkers(folder / "many.jsonl").count, 1000);
}

TEST(CaptureContentAnalyzer, UnreadableMovieGivesNoLengthAndEightAssets) {
    TemporaryFolder folder;
    writeText(folder / "rec.mp4", "not a movie");
    const auto record = CaptureContentAnalyzer::metadata((folder / "rec.mp4").string(), std::nullopt, std::nullopt);
    EXPECT_FALSE(record.durationSeconds);
    EXPECT_EQ(record.markerCount, 0);
    EXPECT_FALSE(record.intent);
    EXPECT_FALSE(record.eventsPath);
    using K = ContentAssetKind;
    using S = ContentAssetStatus;
    // The order matters: payloadChapters takes the chapters from the second place. Only the movie
    // and the chapters are ready. With no markers and no length there is no chapter, so the
    // payload is an empty JSON list but still present.
    const std::vector<ContentAsset> expected = {
        {K::fullVideo, S::ready, (folder / "rec.mp4").string(), std::nullopt},
        {K::chapters, S::ready, std::nullopt, "[]"},
        {K::transcript, S::comingSoon}, {K::summary, S::comingSoon}, {K::socialClipPortrait, S::comingSoon},
        {K::socialClipSquare, S::comingSoon}, {K::gif, S::comingSoon}, {K::docDraft, S::comingSoon},
    };
    EXPECT_EQ(record.derivedAssets, expected);
    // Missing, a FIFO (never opened, so never waited on), a folder.
    ASSERT_EQ(::mkfifo((folder / "fifo.mp4").c_str(), 0600), 0);
    for (const auto& movie : {folder / "none.mp4", folder / "fifo.mp4", folder.path()})
        EXPECT_FALSE(CaptureContentAnalyzer::metadata(movie.string(), std::nullopt, std::nullopt).durationSeconds)
            << movie;
}

TEST(CaptureContentAnalyzer, GeneratedMovieLengthReachesTheStoredRecord) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    // The record reaches the store through the event loop, which needs an application object. Qt
    // keeps references to argc and argv, so both are declared before it and outlive it.
    QCoreApplication app(argc, argv);

    TemporaryFolder folder;
    const auto movie = folder / "rec.mp4";
    brimlark::testing::makeTestMovie(movie, {.seconds = 8, .width = 64, .height = 48, .frameRate = 5});
    const auto events = (folder / "rec.events.jsonl").string();
    // The later marker is written first, so the chapters expected below also depend on sorting.
    writeText(events, markerLines({6000, 2000}) + R"({"kind":"recording.ended","tsMs":8000})" "\n");

    CaptureContentMetadataStore store(folder / "data");
    CaptureContentAnalyzer::analyze(movie.string(), RecordingIntent::bugReport, events, &store);
    const QDeadlineTimer limit(std::chrono::seconds(60));  // only keeps a broken test from hanging
    // analyze() hands over its result through events, so they have to be processed here. A record
    // with assets marks the end of the wait, as the store gives one without them until then.
    while (store.metadata(movie.string()).derivedAssets.empty() && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    const auto record = store.metadata(movie.string());
    ASSERT_TRUE(record.durationSeconds);
    // One frame lasts 0.2 s at 5 frames per second, so the tolerance allows the measured length to
    // be off by a frame.
    EXPECT_NEAR(*record.durationSeconds, 8.0, 0.25);
    EXPECT_EQ(record.intent, RecordingIntent::bugReport);
    EXPECT_EQ(record.eventsPath, events);
    EXPECT_EQ(record.markerCount, 2);
    // The last chapter ends at the length measured from the file, which need not be exactly 8, so
    // the record's own value is used.
    expectChapters(payloadChapters(record),
                   {{2, 5.999, "Chapter 1"}, {6, *record.durationSeconds, "Chapter 2"}}, "stored");
    // A second store on the same folder has to get the record from disk, which shows that it was
    // saved and reads back equal.
    EXPECT_EQ(CaptureContentMetadataStore(folder / "data").metadata(movie.string()), record);
}

TEST(ContentDevCommand, AnalyzesThenShowsTheStoredRecord) {
    // The path of the tool comes from the environment. Without it the test fails rather than
    // passing with nothing checked.
    const char* tool = std::getenv("BRIMLARK_DEV");
    ASSERT_NE(tool, nullptr);
    TemporaryFolder folder;
    brimlark::testing::makeTestMovie(folder / "rec.mp4", {.seconds = 3, .width = 64, .height = 48, .frameRate = 5});
    writeText(folder / "rec.events.jsonl", markerLines({1000, 2000}));
    // The working directory lets the commands below use bare file names, and XDG_DATA_HOME keeps
    // the tool's store inside the temporary folder, away from the user's own data.
    const platform::ProcessOptions options{.timeout = std::chrono::seconds(60),  // a hang guard only
                                           .workingDirectory = folder.path().string(),
                                           .environment = {{"XDG_DATA_HOME", (folder / "data").string()}}};

    const auto analyzed = platform::runProcess(
        tool, {"content", "analyze", "rec.mp4", "--events", "rec.events.jsonl", "--intent", "bugReport"}, options);
    ASSERT_TRUE(analyzed.succeeded()) << analyzed.standardError;
    const auto shown = platform::runProcess(tool, {"content", "show", "rec.mp4"}, options);
    ASSERT_TRUE(shown.succeeded()) << shown.standardError;
    // Both commands must print the same text, though the second runs in a new process and has only
    // the stored record to go by.
    EXPECT_EQ(shown.standardOutput, analyzed.standardOutput);

    const auto store = (folder / "data" / "brimlark" / "capture-metadata.json").string();
    EXPECT_NE(shown.standardOutput.find("Store: " + store), std::string::npos) << shown.standardOutput;
    // The record is looked up by the full path although the command was given "rec.mp4", so the
    // tool must resolve names against its working directory before storing them. The same holds
    // for the events path below.
    const auto record = CaptureContentMetadataStore(folder / "data" / "brimlark").metadata((folder / "rec.mp4").string());
    EXPECT_EQ(record.intent, RecordingIntent::bugReport);
    EXPECT_EQ(record.eventsPath, (folder / "rec.events.jsonl").string());
    EXPECT_EQ(record.markerCount, 2);

    // "support" is not accepted as an intent, so the command must report failure through its exit
    // status instead of going on without one.
    const auto refused = platform::runProcess(tool, {"content", "analyze", "rec.mp4", "--intent", "support"}, options);
    EXPECT_FALSE(refused.succeeded());
}
