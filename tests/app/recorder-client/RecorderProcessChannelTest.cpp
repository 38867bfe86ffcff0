#include "app/recorder-client/RecorderProcessChannel.h"

#include "platform/foundation/Error.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <future>
#include <mutex>

using namespace brimlark;
using brimlark::testing::waitFor;

namespace {
// A child running `script` under /bin/sh, its channel collecting the messages.
struct HelperRun {
    explicit HelperRun(const std::string& script) : process("/bin/sh", {"-c", script}) {
        channel = std::make_unique<RecorderProcessChannel>(process, [this](const RecorderMessage& message) {
            std::lock_guard lock(mutex);
            messages.push_back(message.kind);
        });
    }
    std::vector<RecorderMessage::Kind> received() {
        std::lock_guard lock(mutex);
        return messages;
    }

    platform::ChildProcess process;
    std::unique_ptr<RecorderProcessChannel> channel;
    std::mutex mutex;
    std::vector<RecorderMessage::Kind> messages;
};

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

std::string numbersOneTo(int last) {
    std::string out;
    for (int i = 1; i <= last; ++i) out += std::to_string(i) + "\n";
    return out;
}
} // namespace

TEST(RecorderProcessChannel, DeliversMessagesInStreamOrderAndWritesCommandsAsLines) {
    using Kind = RecorderMessage::Kind;
    // Two messages in one write, a line that is not a message, a message split
    // around the command the test sends, and the command echoed on standard error.
    HelperRun run(R"(printf '{"kind":"started"}\n{"kind":"levels","microphoneLevel":0.5}\nnot json\n{"kind":"audioSt';)"
            R"( read line; printf 'ate","commandID":"c1"}\n{"kind":"finishing"}\n'; printf '%s' "$line" >&2; read done)");
    std::promise<std::string> errors;
    run.process.setTerminationHandler([&](const platform::ExitStatus&) { errors.set_value(run.channel->finish()); });
    run.process.launch();

    ASSERT_TRUE(waitFor([&] { return run.received().size() >= 2; }));
    const RecorderCommand command{"c1", RecordedAudioSource::microphone, false};
    run.channel->send(command);
    // The helper stays until the test has seen every message it waits for.
    EXPECT_TRUE(waitFor([&] { return run.received().size() >= 4; }));
    run.channel->send({"c2", RecordedAudioSource::system, true});

    const std::string echoed = errors.get_future().get();
    EXPECT_EQ(run.received(), (std::vector<Kind>{Kind::started, Kind::levels, Kind::audioState, Kind::finishing}));
    EXPECT_EQ(decodeCommandLine(echoed), command);
}

TEST(RecorderProcessChannel, FinishReturnsTheLastBytesOfStandardError) {
    const std::string numbers = numbersOneTo(20000);  // about 109 KB
    const std::string euros = repeated("\u20ac", 30000);  // 90,000 bytes of three-byte characters
    struct Case {
        const char* name;
        std::string script;
        std::string expected;
    } cases[] = {
        {"a large stream keeps its last 64 KiB", "seq 1 20000 >&2",
         numbers.substr(numbers.size() - RecorderProcessChannel::kErrorTailBytes)},
        {"a cut inside a character drops its broken bytes", "yes '\u20ac' | head -n 30000 | tr -d '\\n' >&2",
         repeated("\u20ac", 21845)},
        {"nothing written", "exit 3", ""},
        {"text that is not UTF-8", "printf 'bad \\377 byte' >&2", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HelperRun run(c.script);
        run.process.launch();
        run.process.waitForExit();
        EXPECT_EQ(run.channel->finish(), c.expected);
    }
    EXPECT_EQ(euros.size(), 90000u);
}

TEST(RecorderProcessChannel, SendingToAHelperThatHasExitedThrowsInsteadOfEndingTheApplication) {
    HelperRun run("exit 0");
    run.process.launch();
    run.process.waitForExit();
    try {
        run.channel->send(RecorderCommand::make(RecordedAudioSource::system, true));
        ADD_FAILURE() << "sending to a helper that has gone must fail";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), EPIPE);
    }
    // No SIGPIPE is left pending to end the process later.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    run.channel->finish();
    EXPECT_THROW(run.channel->send(RecorderCommand::make(RecordedAudioSource::system, true)), Error);
}

TEST(RecorderProcessChannel, ReleasingTheChannelWhileTheHelperWritesStopsTheCallbacks) {
    HelperRun run(R"(while :; do echo '{"kind":"heartbeat"}'; echo noise >&2; done)");
    run.process.launch();
    ASSERT_TRUE(waitFor([&] { return run.received().size() >= 3; }));
    run.channel.reset();  // returns with the readers stopped
    const auto seen = run.received().size();
    EXPECT_TRUE(run.process.sendSignal(SIGKILL));
    run.process.waitForExit();
    EXPECT_EQ(run.received().size(), seen);
}

// A helper's last lines (where its movie went) can still be in the pipe when it has
// exited: here the reading thread is held in the first message's callback until then,
// and the finish called there delivers them.
TEST(RecorderProcessChannel, FinishDeliversTheLinesNotReadByTheExit) {
    using Kind = RecorderMessage::Kind;
    platform::ChildProcess process(
        "/bin/sh", {"-c", R"(printf '{"kind":"started"}\n'; read go; printf '{"kind":"moved","path":"/m.mp4"}\n{"kind":"heartbeat"}\n')"});
    std::promise<void> exited;
    std::promise<void> finished;
    std::mutex mutex;
    std::vector<RecorderMessage> messages;
    std::unique_ptr<RecorderProcessChannel> channel;
    channel = std::make_unique<RecorderProcessChannel>(process, [&](const RecorderMessage& message) {
        {
            std::lock_guard lock(mutex);
            messages.push_back(message);
        }
        if (message.kind != Kind::started) return;
        channel->send(RecorderCommand::make(RecordedAudioSource::system, true));  // the helper writes the rest and exits
        exited.get_future().wait();
        channel->finish();
        finished.set_value();
    });
    process.setTerminationHandler([&](const platform::ExitStatus&) { exited.set_value(); });
    process.launch();
    finished.get_future().wait();
    std::lock_guard lock(mutex);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1], (RecorderMessage{.kind = Kind::moved, .path = "/m.mp4"}));
    EXPECT_EQ(messages[2].kind, Kind::heartbeat);
}
