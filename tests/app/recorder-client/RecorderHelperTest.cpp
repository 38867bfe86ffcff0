/*
 * Checks how RecorderHelper finds the helper program, queries it and builds the arguments for a
 * recording. Shell scripts written into a temporary folder stand in for the helper: they save the
 * arguments they were given, then print, fail or hang as a case demands. The queries answer
 * through callbacks, so the fixture wraps them in methods that wait for the answer and return it.
 * The cases of a table share one folder, which is why the loops remove the previous script before
 * they write the next.
 */
#include "app/recorder-client/RecorderHelper.h"

#include "app/core/MainThreadTestSupport.h"
#include "app/core/SharedUtilities.h"
#include "support/TemporaryFolder.h"

#include <gmock/gmock.h>

#include <fstream>
#include <sys/stat.h>

using namespace brimlark;
using brimlark::testing::MainThreadTest;
using brimlark::testing::TemporaryFolder;

namespace {
// Creates missing parent folders and replaces an existing file. The explicit chmod sets exactly
// `mode`, whatever the umask, which the cases about files that cannot be executed depend on.
void writeScript(const std::filesystem::path& path, const std::string& body, mode_t mode = 0755) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), mode);
}

// A file that cannot be opened reads as an empty string, so a script that never ran shows up as a
// mismatch in the comparison of its arguments.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives the tests a helper configured with two folders, one for the application and one for a
// development checkout. Neither exists until a script is written into it, so a test starts with no
// helper at all.
class RecorderHelperTest : public MainThreadTest {
protected:
    // Declared before the two paths because members are initialised in this order and both paths
    // are built from it.
    TemporaryFolder folder;
    std::filesystem::path resources = folder / "app";
    std::filesystem::path development = folder / "checkout";

    // One limit serves all three queries. Cases that run `sleep 30` pass 0.5 so that the limit is
    // reached long before the script would end.
    RecorderHelper helper(double timeLimit = 8) const {
        RecorderHelper::Configuration configuration;
        configuration.resourceFolder = resources;
        configuration.developmentRoot = development;
        configuration.capabilitiesTimeLimit = configuration.audioDevicesTimeLimit =
            configuration.listSourcesTimeLimit = timeLimit;
        configuration.excludedWindowIds = [] { return std::vector<std::uint32_t>{}; };
        return RecorderHelper(configuration);
    }

    // A fake helper beside the application that records its arguments, then runs `body`.
    void fakeHelper(const std::string& body) {
        // The arguments are saved before `body` runs, so they are there even when the body fails
        // or is stopped at the time limit. `>` overwrites the file, so it holds the latest run
        // only, joined by spaces and ended by a newline.
        writeScript(resources / kRecorderHelperName, "echo \"$@\" > '" + (folder / "args").string() + "'\n" + body);
    }
    std::string argumentsSeen() const { return readText(folder / "args"); }

    // Turns a query that answers through a callback into a plain return value: `start` gets the
    // callback, which stores the answer, and the wait ends once it is stored. T has to be named by
    // the caller because it cannot be deduced from `start`.
    template <class T, class Start>
    T answer(Start start) {
        std::optional<T> result;
        start([&](T value) { result = std::move(value); });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return std::move(*result);
    }
    RecorderCapabilities capabilities(const RecorderHelper& h) {
        return answer<RecorderCapabilities>([&](auto done) { h.capabilities(qApp, done); });
    }
    std::vector<AudioDevice> devices(const RecorderHelper& h) {
        return answer<std::vector<AudioDevice>>([&](auto done) { h.audioDevices(qApp, done); });
    }
    // The outcome is returned unopened, so the caller chooses between reading the text with get()
    // and taking the error out with errorOf.
    Outcome<std::string> sources(const RecorderHelper& h) {
        std::optional<Outcome<std::string>> result;
        h.listSourcesJSON(qApp, [&](Outcome<std::string> outcome) { result = std::move(outcome); });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return std::move(*result);
    }
};

// get() throws the stored error, which is returned here. A success becomes the domain "none",
// which no case expects, so it fails the comparison instead of passing unnoticed.
Error errorOf(Outcome<std::string> outcome) {
    try {
        outcome.get();
    } catch (const Error& e) {
        return e;
    }
    return Error("none", 0, "no error");
}
} // namespace

TEST_F(RecorderHelperTest, TheHelperBesideTheApplicationWinsOverTheDevelopmentPath) {
    const auto beside = resources / kRecorderHelperName;
    const auto checkout = development / "src/bin/brimlark-recorder";
    // A mode of 0 belongs to a file that is not written. The first and third cases show the
    // difference between the two places: mode 0644 is accepted beside the application, but gives
    // no path in the checkout.
    struct Case {
        const char* name;
        bool besideExists;
        mode_t besideMode;
        bool checkoutExists;
        mode_t checkoutMode;
        std::optional<std::filesystem::path> expected;
    } cases[] = {
        {"beside, even when not executable", true, 0644, true, 0755, beside},
        {"the development path when executable", false, 0, true, 0755, checkout},
        {"a development file that cannot run", false, 0, true, 0644, std::nullopt},
        {"nothing", false, 0, false, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing a file that does not exist is not an error, so this also works in the first
        // round.
        std::filesystem::remove(beside);
        std::filesystem::remove(checkout);
        if (c.besideExists) writeScript(beside, "exit 0", c.besideMode);
        if (c.checkoutExists) writeScript(checkout, "exit 0", c.checkoutMode);
        EXPECT_EQ(helper().helperURL(), c.expected);
    }
    // Relies on the last case, "nothing", having left neither file behind.
    try {
        helper().requireHelperURL();
        ADD_FAILURE() << "a missing helper must throw";
    } catch (const Error& e) {
        EXPECT_EQ(e, Error("Brimlark.RecorderHelper", 1,
                           "The native recorder helper is not available. Run scripts/build-native.sh."));
    }
}

TEST_F(RecorderHelperTest, QueriesDecodeOnlyASuccessfulAnswerAndFallBackOtherwise) {
    const std::string capabilitiesJSON =
        R"({"supportsMicrophoneSelection":true,"supportsScreenCaptureKitRecorder":true,"supportsSystemAudio":false})";
    // The value expected for every kind of failure, so callers of the query see a plain result and
    // no error.
    const RecorderCapabilities none{};
    // The second case prints a valid answer and then exits with 1, so the exit status must count
    // as well as the output. In the first, supportsSystemAudio is the only false value and lands
    // in the second member, so the members do not follow the order of the JSON keys. `exec` makes
    // the sleep replace the shell, leaving no separate child behind when the process is stopped.
    struct Case {
        const char* name;
        std::string script;  // empty: no helper at all
        RecorderCapabilities expected;
    } cases[] = {
        {"an answer", "echo '" + capabilitiesJSON + "'", {true, false, true}},
        {"an answer with a failing exit", "echo '" + capabilitiesJSON + "'; exit 1", none},
        {"not JSON", "echo 'Brimlark recorder'", none},
        {"past the time limit", "exec sleep 30", none},
        {"no helper", "", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(resources / kRecorderHelperName);
        if (!c.script.empty()) fakeHelper(c.script);
        EXPECT_EQ(capabilities(helper(0.5)), c.expected);
        // Without a helper nothing writes the arguments file, which would still hold those of the
        // previous case.
        if (!c.script.empty()) {
            EXPECT_EQ(argumentsSeen(), "--capabilities\n");
        }
    }

    fakeHelper(R"(echo '[{"id":"mic","isDefault":true,"name":"USB"},{"id":"default","isDefault":false,"name":"Default"}]')");
    // The members are id, name and isDefault. The device whose id is "default" keeps its false
    // flag, so the flag is taken from the answer and not from the id.
    EXPECT_EQ(devices(helper()), (std::vector<AudioDevice>{{"mic", "USB", true}, {"default", "Default", false}}));
    EXPECT_EQ(argumentsSeen(), "--list-devices\n");
    fakeHelper(R"(echo '[{"id":"mic","name":"USB"}]')");  // one bad device fails the answer
    // The only device lacks isDefault. The result is an empty list, not a device with an assumed
    // value.
    EXPECT_TRUE(devices(helper()).empty());
}

TEST_F(RecorderHelperTest, ListSourcesReturnsTheOutputUnchangedOrTheHelpersError) {
    // The raw string passes `\n` on to the shell's printf, which turns it into a newline. The
    // leading space and the two final newlines would be lost if the output were trimmed.
    fakeHelper(R"(printf ' {"displays":[]}\n\n')");
    auto listed = sources(helper());
    EXPECT_EQ(listed.get(), " {\"displays\":[]}\n\n");
    EXPECT_EQ(argumentsSeen(), "list-sources\n");

    // An empty expected message means that the text is not compared, only domain and code. The
    // time-out keeps the domain of the process layer, while the other failures carry the helper's
    // own; an exit status such as 3 becomes the code.
    struct Case {
        const char* name;
        std::string script;
        Error expected;
    } cases[] = {
        {"silent failure", "exit 3", Error("Brimlark.RecorderHelper", 3, "Could not list recording sources.")},
        {"failure with a message", "printf ' No display \\n' >&2; exit 1",
         Error("Brimlark.RecorderHelper", 1, " No display \n")},
        {"time-out", "exec sleep 30", Error("Brimlark.Process", 124, "")},
        {"no helper", "", Error("Brimlark.RecorderHelper", 1, "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(resources / kRecorderHelperName);
        if (!c.script.empty()) fakeHelper(c.script);
        const Error error = errorOf(sources(helper(0.5)));
        EXPECT_EQ(error.domain(), c.expected.domain());
        EXPECT_EQ(error.code(), c.expected.code());
        if (!c.expected.message().empty()) {
            EXPECT_EQ(error.message(), c.expected.message());
        }
    }
}

TEST_F(RecorderHelperTest, RecordArgumentsPerKindOfRecording) {
    RecordingOptions base;
    base.microphoneDeviceId = "default";
    base.videoQuality = "highest";
    const CaptureRect display{0, 0, 1920, 1080};
    // The word "record" and ten pairs of flag and value, 21 entries in all. The other cases are
    // written as changes to this list, so a change in the order of the arguments has to be made
    // here alone.
    const std::vector<std::string> displayArguments{
        "record", "--output", "/tmp/a.mp4", "--source-kind", "screen", "--x", "0", "--y", "0", "--width", "1920",
        "--height", "1080", "--system-audio", "0", "--microphone", "0", "--microphone-id", "default",
        "--video-quality", "highest"};
    auto with = [](std::vector<std::string> list, std::initializer_list<std::string> more) {
        list.insert(list.end(), more);
        return list;
    };
    // Overwrites the entry after the first match of `flag`. The flag must be in the list, because
    // the result of the search is used without a check. The list is taken by value, so
    // displayArguments stays as it is.
    auto replaced = [](std::vector<std::string> list, const std::string& flag, const std::string& value) {
        const auto it = std::find(list.begin(), list.end(), flag);
        *(it + 1) = value;
        return list;
    };

    // In the region case 10.5 becomes 11, -3.5 becomes -4, 1279.4 becomes 1279 and 720.5 becomes
    // 721; rounding halves to even would give 10 and 720, and rounding them upwards would give -3.
    // In the audio case the id is cleared, yet the expected list still has "default" after
    // --microphone-id.
    struct Case {
        const char* name;
        std::function<void(RecordingOptions&)> change;
        CaptureRect region;
        std::string healthPath;
        std::vector<std::uint32_t> excluded;
        std::vector<std::string> expected;
    } cases[] = {
        {"a full display: exactly 21 entries", {}, display, "", {}, displayArguments},
        {"a screen recording ignores a window id", [](auto& o) { o.windowID = 7; }, display, "", {}, displayArguments},
        {"a window", [](auto& o) { o.sourceKind = RecordingSourceKind::window; o.windowID = 4194305; }, display, "", {},
         with(replaced(displayArguments, "--source-kind", "window"), {"--window-id", "4194305"})},
        {"a window without an id", [](auto& o) { o.sourceKind = RecordingSourceKind::window; }, display, "", {},
         replaced(displayArguments, "--source-kind", "window")},
        {"an application gets no process id", [](auto& o) { o.sourceKind = RecordingSourceKind::app; }, display, "",
         {}, replaced(displayArguments, "--source-kind", "app")},
        {"a region rounds halves away from zero", {}, {10.5, -3.5, 1279.4, 720.5}, "", {},
         replaced(replaced(replaced(replaced(displayArguments, "--x", "11"), "--y", "-4"), "--width", "1279"),
                  "--height", "721")},
        {"audio, an empty microphone id and a quality",
         [](auto& o) { o.systemAudioEnabled = true; o.microphoneDeviceId = ""; o.videoQuality = "balanced"; },
         display, "", {},
         replaced(replaced(displayArguments, "--system-audio", "1"), "--video-quality", "balanced")},
        {"excluded windows and a health file", {}, display, "/data/a.health.jsonl", {42, 57},
         with(displayArguments, {"--exclude-window-ids", "42,57", "--health-path", "/data/a.health.jsonl"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingOptions options = base;
        // An empty function marks a case that uses the base options unchanged; calling it would
        // throw.
        if (c.change) c.change(options);
        RecorderHelper::Configuration configuration;
        // The lambda keeps its own copy of the ids. No folder is configured, as building the
        // arguments needs no helper on disk.
        configuration.excludedWindowIds = [ids = c.excluded] { return ids; };
        EXPECT_EQ(RecorderHelper(configuration).recordingArguments("/tmp/a.mp4", c.region, options, c.healthPath),
                  c.expected);
    }
    EXPECT_EQ(displayArguments.size(), 21u);
    // NaN cannot be rounded to a whole pixel, so it must be refused and not reach the command
    // line.
    EXPECT_THROW(helper().recordingArguments("/tmp/a.mp4", {NAN, 0, 100, 100}, base, ""), Error);
}
