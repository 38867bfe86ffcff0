#pragma once
// What the processors did, as the kernel tells it: how long this thread waited for one, which
// of them this process may run on, and how much of their time went to work, any program's.

#include <cstdint>
#include <optional>
#include <vector>

namespace brimlark {

// How long the calling thread has waited for a processor while it was ready to run (the
// scheduler's run delay), in nanoseconds since the thread began; 0 where the kernel does not
// keep it. Time the thread slept, waited on a reply or was stopped is not in it.
std::int64_t threadProcessorWaitNanoseconds();

// The processors this process may run on (its affinity), by number.
std::vector<int> usableProcessors();

// What `processors` have spent since the machine started: all of their time, and what went to
// work (anything but idle and waiting on the disk), whichever program's it was.
struct ProcessorTimes {
    std::int64_t busyNanoseconds = 0;
    std::int64_t totalNanoseconds = 0;
};
// None when the system does not say (no /proc/stat, or a processor missing from it).
std::optional<ProcessorTimes> processorTimes(const std::vector<int>& processors);

} // namespace brimlark
