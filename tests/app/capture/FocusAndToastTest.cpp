/*
 * Checks which shortcut commands a NotificationSuppressor issues and how it reports the outcome,
 * and the texts and side file paths made for markers. Most suppressor tests inject a scripted
 * runner that answers inside the call, so the result is there as soon as activate() returns. The
 * last test goes through the default runner instead: it starts a real shell script, so the result
 * has to be waited for while Qt events are processed.
 */
#include "app/capture/MarkerRecorder.h"
#include "app/capture/NotificationSuppressor.h"
#include "app/capture/SemanticEvent.h"

#include "platform/foundation/Error.h"

#include "support/WaitFor.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>


using namespace brimlark;

namespace {

// A runner answering from a script: one (output, status) per call, or an error.
struct ScriptedRunner {
    // Used up in call order; a call beyond the last answer makes at() throw, so a command the test
    // did not expect cannot pass unnoticed.
    std::vector<Outcome<ShortcutRunResult>> answers;
    std::vector<std::vector<std::string>> calls;
    NotificationSuppressor::Runner runner() {
        // The lambda keeps a pointer to this struct, so the struct must stay in place and outlive
        // the suppressor; the tests declare it first for that reason.
        return [this](std::vector<std::string> arguments, std::function<void(Outcome<ShortcutRunResult>)> done) {
            calls.push_back(arguments);
            done(answers.at(calls.size() - 1));
        };
    }
};

// A command that ran and exited nonzero is still a successful Outcome carrying its status; only a
// runner that could not give a status answers with failure.
Outcome<ShortcutRunResult> ran(std::string output, int status) {
    return Outcome<ShortcutRunResult>::success(ShortcutRunResult{std::move(output), status});
}

} // namespace

TEST(NotificationSuppressor, RunsTheShortcutOnlyWhenListedAndReportsWhyNot) {
    const std::vector<std::string> list = {"list"};
    const std::vector<std::string> run = {"run", "Turn On Do Not Disturb"};
    struct Case {
        const char* name;
        std::vector<Outcome<ShortcutRunResult>> answers;
        std::vector<std::vector<std::string>> expectedCalls;
        // In these rows 1 goes with stopping after the list, and 2 with a run that was tried and
        // exited nonzero.
        long expectedCode;  // 0: success
    };
    // The name must match a whole line: a trailing CR is dropped and the last line needs no
    // newline, but a leading space or a longer name does not match. A nonzero list status rules
    // out the run even when the name was printed.
    const Case cases[] = {
        {"listed and run", {ran("Other\nTurn On Do Not Disturb\n", 0), ran("", 0)}, {list, run}, 0},
        {"listed with CRLF", {ran("Turn On Do Not Disturb\r\n", 0), ran("", 0)}, {list, run}, 0},
        {"only a longer name", {ran("Turn On Do Not Disturb Now\n", 0)}, {list}, 1},
        {"padded name", {ran(" Turn On Do Not Disturb\n", 0)}, {list}, 1},
        {"list fails though listed", {ran("Turn On Do Not Disturb\n", 3)}, {list}, 1},
        {"run exits 2", {ran("Turn On Do Not Disturb", 0), ran("", 2)}, {list, run}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRunner script{c.answers, {}};
        NotificationSuppressor suppressor(script.runner());
        std::optional<Outcome<void>> result;
        suppressor.activate(true, [&](Outcome<void> outcome) { result = outcome; });
        // An empty optional means the callback was never called; stopping here keeps the lines
        // below from reading it.
        ASSERT_TRUE(result);
        EXPECT_EQ(script.calls, c.expectedCalls);
        EXPECT_EQ(suppressor.didActivate(), c.expectedCode == 0);
        if (c.expectedCode == 0) {
            EXPECT_TRUE(result->succeeded());
            continue;
        }
        try {
            result->get();
            ADD_FAILURE() << "succeeded";
        } catch (const Error& e) {
            EXPECT_EQ(e.domain(), "Brimlark.Focus");
            EXPECT_EQ(e.code(), c.expectedCode);
            EXPECT_EQ(e.message(), c.expectedCode == 1
                                       ? "Create a shortcut named ‘Turn On Do Not Disturb’ in Shortcuts, or turn off "
                                         "‘Run Focus shortcut’ in Brimlark settings."
                                       : "The Focus shortcut failed. Check it in Shortcuts before relying on "
                                         "notification suppression.");
        }
    }
}

TEST(NotificationSuppressor, DisabledRunsNothingAndRunnerErrorsPassUnchanged) {
    // The single answer is meant for the second activate(); the disabled one must leave it unused.
    ScriptedRunner script{{Outcome<ShortcutRunResult>::failure(
                              std::make_exception_ptr(Error("Brimlark.Process", 124, "Command timed out: x list")))},
                          {}};
    NotificationSuppressor suppressor(script.runner());
    bool done = false;
    suppressor.activate(false, [&](Outcome<void> outcome) { done = outcome.succeeded(); });
    EXPECT_TRUE(done);
    EXPECT_TRUE(script.calls.empty());

    std::optional<Outcome<void>> result;
    suppressor.activate(true, [&](Outcome<void> outcome) { result = outcome; });
    ASSERT_TRUE(result);
    try {
        result->get();
        ADD_FAILURE() << "succeeded";
    } catch (const Error& e) {
        // The runner's own domain, code and text must arrive as they were, not rewrapped as a
        // Brimlark.Focus error.
        EXPECT_EQ(e, Error("Brimlark.Process", 124, "Command timed out: x list"));
    }
    EXPECT_FALSE(suppressor.didActivate());
}

TEST(MarkerRecorder, ToastTextAndSideFileNames) {
    // Part seconds are cut, not rounded: 65'400 ms is 65 s, shown as 1:05, and 3'599'999 ms stays
    // at 59:59. Minutes run on past 59 with no hours field, and negative times show as 0:00.
    const std::pair<std::int64_t, const char*> times[] = {
        {65'400, "Marker  ·  1:05"}, {3'599'999, "Marker  ·  59:59"}, {3'600'000, "Marker  ·  60:00"},
        {-5, "Marker  ·  0:00"},     {999, "Marker  ·  0:00"}};
    for (const auto& [ms, text] : times) EXPECT_EQ(markerToastText(ms), text) << ms;

    // Only the last extension of the file name is replaced, so clip.v1.mov keeps its .v1, and the
    // dot in the folder a.b is not taken for an extension.
    const std::pair<const char*, const char*> paths[] = {{"/r/clip.mp4", "/r/clip.events.jsonl"},
                                                         {"/r/clip", "/r/clip.events.jsonl"},
                                                         {"/r/a.b/clip", "/r/a.b/clip.events.jsonl"},
                                                         {"/r/clip.v1.mov", "/r/clip.v1.events.jsonl"}};
    for (const auto& [recording, sidecar] : paths) EXPECT_EQ(MarkerRecorder::sidecarPath(recording), sidecar);
}


TEST(NotificationSuppressor, DefaultRunnerRunsTheConfiguredCommandWithArguments) {
    const auto folder = std::filesystem::temp_directory_path() / ("brimlark-shortcuts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto runner = folder / "runner";
    {
        // The inner scope closes the stream before the script is started: the text is flushed by
        // then, and Linux refuses to execute a file that is still open for writing.
        std::ofstream script(runner);
        // Records each call's arguments; lists the shortcut; a run succeeds.
        script << "#!/bin/sh\nprintf '%s|' \"$@\" >> \"$0.calls\"\n"
                  "[ \"$1\" = list ] && printf 'Other\\nTurn On Do Not Disturb\\n'\nexit 0\n";
    }
    // A file made by ofstream has no execute permission, which the runner needs to start it.
    std::filesystem::permissions(runner, std::filesystem::perms::owner_all);
    ::setenv("BRIMLARK_SHORTCUTS_COMMAND", runner.c_str(), 1);
    NotificationSuppressor suppressor;
    std::optional<Outcome<void>> result;
    suppressor.activate(true, [&](Outcome<void> outcome) { result = outcome; });
    ASSERT_TRUE(brimlark::testing::waitFor([&] {
        QCoreApplication::processEvents();
        return result.has_value();
    }));
    ::unsetenv("BRIMLARK_SHORTCUTS_COMMAND");
    EXPECT_TRUE(result->succeeded());
    EXPECT_TRUE(suppressor.didActivate());
    std::ifstream calls(folder.string() + "/runner.calls");
    std::string recorded((std::istreambuf_iterator<char>(calls)), std::istreambuf_iterator<char>());
    // The shell's printf repeats its format for each argument, so the two calls append "list|" and
    // "run|Turn On Do Not Disturb|". A name split at its spaces would show extra bars.
    EXPECT_EQ(recorded, "list|run|Turn On Do Not Disturb|");
    std::filesystem::remove_all(folder);
}
