#pragma once
// The helper's one gateway to its standard streams during a recording:
// messages out as whole lines (never interleaved), commands in, decoded on a
// reader thread of its own.
//
// Messages are written by a writer thread of their own from a bounded queue,
// so a reader that stops reading never holds up capture or a stop: "levels"
// are the first to be dropped when the queue fills, other lines only when it
// is full.

#include "RecordingCore/RecorderProtocol.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace brimlark::recorder {

class RecorderEvents {
public:
    // Standard output and standard input of the process.
    static RecorderEvents& shared();

    RecorderEvents(int outputFd, int inputFd) : outputFd_(outputFd), inputFd_(inputFd) {}
    ~RecorderEvents();  // writes what is queued first (see flush)
    RecorderEvents(const RecorderEvents&) = delete;
    RecorderEvents& operator=(const RecorderEvents&) = delete;

    // Encodes one line and queues it for writing; never waits for the output. A
    // message that cannot be encoded (non-finite number) is dropped, a failed
    // write ignored. Any thread.
    void send(const RecorderMessage& message);

    // Waits until every queued line is written, but gives up as soon as the
    // output takes no line for `patience` (nobody is reading it).
    void flush(std::chrono::milliseconds patience = std::chrono::milliseconds(1000));

    // Lines left out because the queue was full.
    std::size_t droppedLines() const;

    // Starts a detached reader: each decoded command goes to `handler`, in
    // arrival order, on the reader's thread; undecodable lines are skipped. The
    // reader ends at end of input or on a read error.
    void readCommands(std::function<void(const RecorderCommand&)> handler);

    // The reading loop itself, on the calling thread (the reader runs this).
    void readCommandsBlocking(const std::function<void(const RecorderCommand&)>& handler);

    static constexpr std::size_t kQueueCapacity = 4096;  // lines
    static constexpr std::size_t kLevelsRoom = 64;       // "levels" only while fewer lines wait

private:
    void writeLoop();

    mutable std::mutex lock_;
    std::condition_variable changed_;  // with lock_
    std::deque<std::string> lines_;
    std::thread writer_;
    bool writing_ = false;  // the writer holds a line taken from the queue
    bool ending_ = false;
    std::size_t dropped_ = 0;
    std::uint64_t written_ = 0;
    int outputFd_;
    int inputFd_;
};

} // namespace brimlark::recorder
