/*
 * Exercises RecorderEvents over real pipes, one direction at a time, with -1 given for the side a
 * test does not use. Outgoing messages are queued by send() and written later, so a test calls
 * flush() before it closes the pipe and counts lines. Incoming bytes are cut into lines and
 * decoded until the writing end closes. RecorderLineBuffer splits the captured output.
 */
#include "recorder/RecorderEvents.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits>
#include <thread>
#include <unistd.h>

using namespace brimlark;
using namespace brimlark::recorder;

namespace {
// Owns both ends. Tests declare it before the RecorderEvents that uses it, so the descriptors are
// closed last.
struct PipePair {
    int fds[2];
    PipePair() { EXPECT_EQ(::pipe(fds), 0); }
    ~PipePair() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    // The -1 keeps the destructor from closing the number again, which might by then belong to
    // another file.
    void closeWriter() { ::close(fds[1]); fds[1] = -1; }
    // Closes the writing end first, since read() reports the end only when no writer is left. What
    // was written before must fit in the pipe, as nobody reads until now.
    std::string drain() {
        closeWriter();
        std::string out;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
        return out;
    }
};
} // namespace

TEST(RecorderEvents, SendsWholeLinesAndDropsUnencodableMessages) {
    PipePair out;
    RecorderEvents events(out.fds[1], -1);
    // JSON has no form for NaN, so this message is dropped whole. That leaves 1 + 200 + 200 = 401
    // lines, with "finishing" first.
    events.send({.kind = RecorderMessage::Kind::levels, .microphoneLevel = std::numeric_limits<float>::quiet_NaN()});
    events.send({.kind = RecorderMessage::Kind::finishing});

    // Two threads at once: every line stays whole.
    std::thread a([&] { for (int i = 0; i < 200; ++i) events.send({.kind = RecorderMessage::Kind::heartbeat}); });
    std::thread b([&] { for (int i = 0; i < 200; ++i) events.send({.kind = RecorderMessage::Kind::processing}); });
    a.join();
    b.join();
    events.flush();
    const std::string text = out.drain();
    RecorderLineBuffer buffer;
    auto lines = buffer.append(text);
    ASSERT_EQ(lines.size(), 401u);
    EXPECT_EQ(lines[0], R"({"kind":"finishing"})");
    for (const auto& line : lines) EXPECT_TRUE(decodeMessageLine(line)) << line;
}

TEST(RecorderEvents, ReadsCommandsInOrderSkippingBadLines) {
    PipePair in;
    RecorderEvents events(-1, in.fds[0]);
    // Filled by the reader thread and looked at only after join(), so it needs no lock.
    std::vector<RecorderCommand> received;
    std::thread reader([&] { events.readCommandsBlocking([&](const RecorderCommand& c) { received.push_back(c); }); });
    auto write = [&](std::string_view text) { ASSERT_EQ(::write(in.fds[1], text.data(), text.size()), (ssize_t)text.size()); };
    // The first command arrives in two writes and must be put together before it is decoded.
    write(R"({"id":"A","source":"micro)");
    write("phone\",\"enabled\":false}\n");
    // Two lines to skip: one is not JSON, the other is well formed but names a source that is no
    // recorded audio source.
    write("not json\n{\"id\":\"B\",\"source\":\"camera\",\"enabled\":true}\n");
    write(R"({"id":"C","source":"system","enabled":true})" "\n");
    write(R"({"id":"D","source":"system","enabled":true})");  // no line feed before the end
    in.closeWriter();
    reader.join();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], (RecorderCommand{"A", RecordedAudioSource::microphone, false}));
    EXPECT_EQ(received[1].id, "C");
}

// A reader that does not read: sending never waits, "levels" give way first,
// and what was queued goes out once the reader comes back.
TEST(RecorderEvents, AFullOutputDropsLevelsFirstAndNeverBlocksASend) {
    PipePair out;
    // Fills the pipe to its real capacity, so the events' writer cannot get a line out until the
    // reader thread starts.
    std::string filler(static_cast<size_t>(::fcntl(out.fds[1], F_GETPIPE_SZ)), 'x');
    ASSERT_EQ(::write(out.fds[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
    RecorderEvents events(out.fds[1], -1);
    for (size_t i = 0; i < 2 * RecorderEvents::kLevelsRoom; ++i)
        events.send({.kind = RecorderMessage::Kind::levels, .microphoneLevel = 0.5f});
    events.send({.kind = RecorderMessage::Kind::finishing});
    // Of the 2 × kLevelsRoom levels sent, kLevelsRoom may wait in the queue and one more may
    // already be in the writer's hands, so at least kLevelsRoom - 1 must be dropped.
    EXPECT_GE(events.droppedLines(), RecorderEvents::kLevelsRoom - 1);

    std::string text;
    std::thread reader([&] {
        char chunk[4096];
        for (ssize_t n; (n = ::read(out.fds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(n));
    });
    // The reader has to be running by now, because flush() waits for lines that cannot leave a
    // full pipe.
    events.flush();
    out.closeWriter();
    reader.join();
    // The filler has no line feed and would otherwise become part of the first line.
    text.erase(0, filler.size());
    RecorderLineBuffer buffer;
    const auto lines = buffer.append(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), R"({"kind":"finishing"})");
}
