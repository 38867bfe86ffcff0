#pragma once
// The helper's one gateway to its standard streams during a recording:
// messages out as whole lines (never interleaved), commands in, decoded on a
// reader thread of its own.

#include "RecordingCore/RecorderProtocol.h"

#include <functional>
#include <mutex>

namespace brimlark::recorder {

class RecorderEvents {
public:
    // Standard output and standard input of the process.
    static RecorderEvents& shared();

    RecorderEvents(int outputFd, int inputFd) : outputFd_(outputFd), inputFd_(inputFd) {}

    // Encodes and writes one line; a message that cannot be encoded (non-finite
    // number) is dropped, a failed write ignored. Any thread.
    void send(const RecorderMessage& message);

    // Starts a detached reader: each decoded command goes to `handler`, in
    // arrival order, on the reader's thread; undecodable lines are skipped. The
    // reader ends at end of input or on a read error.
    void readCommands(std::function<void(const RecorderCommand&)> handler);

    // The reading loop itself, on the calling thread (the reader runs this).
    void readCommandsBlocking(const std::function<void(const RecorderCommand&)>& handler);

private:
    std::mutex lock_;
    int outputFd_;
    int inputFd_;
};

} // namespace brimlark::recorder
