// The Brimlark program itself: its self-test's report and exit status with and
// without the recorder helper, and a termination signal ending it cleanly, also
// in the middle of a recording, which is then saved.
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

namespace {

class BrimlarkProcess : public ::testing::Test {
protected:
    void start(const QStringList& arguments, const QString& folder,
               const QString& program = qEnvironmentVariable("BRIMLARK_APP")) {
        process_.setProcessEnvironment(environment());
        process_.setWorkingDirectory(folder);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(program, arguments);
        ASSERT_TRUE(process_.waitForStarted());
    }
    QProcessEnvironment environment() const {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", QString::fromStdString(home_.path().string()));
        environment.insert("XDG_DATA_HOME", QString::fromStdString((home_.path() / "data").string()));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        return environment;
    }
    // Without a tray the program says so once it has started; its signals are handled by then.
    static QByteArray waitUntilStarted(QProcess& process) {
        QByteArray said;
        while (!said.contains("needs a system tray") && process.waitForReadyRead(60000)) said += process.readAll();
        return said;
    }
    std::string finish() {
        EXPECT_TRUE(process_.waitForFinished(120000));
        return process_.readAll().toStdString();
    }

    brimlark::testing::TemporaryFolder home_;
    QProcess process_;
};

} // namespace

TEST_F(BrimlarkProcess, SelfTestWithAndWithoutTheHelper) {
    // From the source tree the development helper (src/bin) is found.
    start({"--self-test"}, BRIMLARK_SOURCE_DIR);
    EXPECT_NE(finish().find("Brimlark native self-test passed\n"), std::string::npos);
    EXPECT_EQ(process_.exitCode(), 0);

    start({"--self-test", "--show-settings"}, QString::fromStdString(home_.path().string()));
    const auto report = finish();
    EXPECT_NE(report.find("Brimlark native self-test failed:\n"
                          "recorder capabilities: screen recorder unavailable\n"
                          "audio devices: no input devices returned\n"
                          "sources: The native recorder helper is not available. Run scripts/build-native.sh.\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(process_.exitCode(), 1);
}

// What the program answers without starting the tray, and the checks that must end on their own:
// each run is given a deadline far beyond its need, so only a run that never ends fails on it.
TEST_F(BrimlarkProcess, SwitchesAnswerAndEndWithTheirStatus) {
    const auto existing = home_.path() / "clip.mp4";
    { std::ofstream(existing) << "not read: only its existence is checked"; }
    const std::string smokeFailure =
        "Brimlark review smoke-test failed: pass an existing video path after --review-smoke-test.\n";
    struct Case {
        QStringList arguments;
        QString smokePath;       // BRIMLARK_REVIEW_SMOKE_PATH
        int status;
        std::string output;      // expected in standard output
        std::string error;       // expected in standard error
    };
    const Case cases[] = {
        {{"--help"}, "", 0, "--review-smoke-test MOVIE", ""},
        {{"--version"}, "", 0, "Brimlark ", ""},
        {{"--self-test", "--frobnicate"}, "", 2, "", "Brimlark: unknown switch --frobnicate"},
        {{"--review-smoke-test"}, "", 1, "", smokeFailure},
        {{"--review-smoke-test", "/nonexistent.mp4"}, "", 1, "", smokeFailure},
        {{"--review-smoke-test", QString::fromStdString(existing.string())}, "", 0,
         "Brimlark review smoke-test passed\n", ""},
        {{"--review-smoke-test", QString::fromStdString(home_.path().string())}, "", 1, "", smokeFailure},
        {{"--self-test"}, "/nonexistent.mp4", 1, "", smokeFailure},
        {{"--self-test"}, QString::fromStdString(existing.string()), 0, "Brimlark review smoke-test passed\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString() + " " + c.smokePath.toStdString());
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", QString::fromStdString(home_.path().string()));
        environment.insert("XDG_DATA_HOME", QString::fromStdString((home_.path() / "data").string()));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("BRIMLARK_REVIEW_SMOKE_PATH", c.smokePath);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(qEnvironmentVariable("BRIMLARK_APP"), c.arguments);
        ASSERT_TRUE(process.waitForStarted());
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "the program did not end";
            continue;
        }
        const std::string output = process.readAllStandardOutput().toStdString();
        const std::string error = process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.status) << output << error;
        EXPECT_EQ(c.output.empty(), output.empty()) << output;
        EXPECT_NE(output.find(c.output), std::string::npos) << output;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(error.find("No such signal"), std::string::npos) << error;
    }
}

TEST_F(BrimlarkProcess, TerminationSignalQuitsThroughTheQuitPath) {
    start({}, QString::fromStdString(home_.path().string()));
    QByteArray said = waitUntilStarted(process_);
    ASSERT_TRUE(said.contains("needs a system tray")) << said.toStdString();
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    said += QByteArray::fromStdString(finish());
    // The line names what works without the menu: the shortcut keys and the capture folders.
    EXPECT_TRUE(said.contains("Shortcut keys: Take screenshot Ctrl+Shift+7")) << said.toStdString();
    EXPECT_TRUE(said.contains(QByteArray::fromStdString("Screenshots are saved in " + home_.path().string())))
        << said.toStdString();
    EXPECT_FALSE(said.contains("No such signal")) << said.toStdString();
    EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process_.exitCode(), 0);
}

TEST_F(BrimlarkProcess, TerminationSignalDuringARecordingLeavesAFinishedMovieInTheIndex) {
    // The application's objects record the display with the real helper (found
    // from the source tree), then the process sends itself SIGTERM.
    start({"record-then-terminate", "--seconds", "2"}, BRIMLARK_SOURCE_DIR, qEnvironmentVariable("SHELL_DEMO"));
    const auto said = finish();
    ASSERT_EQ(process_.exitStatus(), QProcess::NormalExit) << said;
    ASSERT_EQ(process_.exitCode(), 0) << said;
    const auto lines = QString::fromStdString(said).split('\n', Qt::SkipEmptyParts);
    const std::string movie = lines.isEmpty() ? std::string() : lines.last().toStdString();
    ASSERT_TRUE(movie.ends_with(".mp4")) << said;
    EXPECT_TRUE(movie.starts_with(home_.path().string())) << "recorded into the test's home";
    const double seconds = std::stod(brimlark::testing::runFfprobe(
        movie, {"-show_entries", "format=duration", "-of", "default=nw=1:nk=1"}));
    EXPECT_GT(seconds, 1.0) << "the movie holds the seconds before the signal";
}

// A second start on the same data folder shows the running copy and ends; the checks that end on
// their own still run beside it; a copy killed outright never blocks the next start.
TEST_F(BrimlarkProcess, ASecondStartHandsOverToTheRunningOne) {
    start({}, QString::fromStdString(home_.path().string()));
    ASSERT_TRUE(waitUntilStarted(process_).contains("needs a system tray"));

    struct Case {
        QStringList arguments;
        std::string output;
    };
    const Case cases[] = {
        {{}, "Brimlark is already running: showed its window.\n"},
        {{"--show-settings"}, "Brimlark is already running: showed its settings.\n"},
        {{"--version"}, "Brimlark "},
        {{"--self-test"}, "Brimlark native self-test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess second;
        second.setProcessEnvironment(environment());
        second.setWorkingDirectory(QString::fromStdString(home_.path().string()));
        second.start(qEnvironmentVariable("BRIMLARK_APP"), c.arguments);
        ASSERT_TRUE(second.waitForStarted());
        if (!second.waitForFinished(120000)) {
            second.kill();
            second.waitForFinished();
            ADD_FAILURE() << "the second start did not end";
            continue;
        }
        const std::string output = second.readAllStandardOutput().toStdString();
        const std::string error = second.readAllStandardError().toStdString();
        EXPECT_NE((output + error).find(c.output), std::string::npos) << output << error;
        EXPECT_EQ(error.find("needs a system tray"), std::string::npos) << "a second copy started: " << error;
        if (c.arguments.isEmpty() || c.arguments.front() == "--show-settings") {
            EXPECT_EQ(second.exitCode(), 0) << error;
            EXPECT_EQ(output, c.output);
        }
        EXPECT_EQ(process_.state(), QProcess::Running) << "the first copy keeps running";
    }

    // Killed outright, it leaves its socket file behind and its lock goes with the process.
    process_.kill();
    ASSERT_TRUE(process_.waitForFinished());
    QProcess next;
    next.setProcessEnvironment(environment());
    next.setProcessChannelMode(QProcess::MergedChannels);
    next.start(qEnvironmentVariable("BRIMLARK_APP"), {});
    ASSERT_TRUE(next.waitForStarted());
    const QByteArray said = waitUntilStarted(next);
    EXPECT_TRUE(said.contains("needs a system tray")) << said.toStdString();
    EXPECT_FALSE(said.contains("already running")) << said.toStdString();
    ::kill(static_cast<pid_t>(next.processId()), SIGTERM);
    EXPECT_TRUE(next.waitForFinished(120000));
    EXPECT_EQ(next.exitCode(), 0);
}
