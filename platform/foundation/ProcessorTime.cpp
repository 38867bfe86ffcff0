#include "ProcessorTime.h"

#include <algorithm>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace brimlark {

std::int64_t threadProcessorWaitNanoseconds() {
    // "time on the processor, time waiting for one, time slices", in nanoseconds.
    std::ifstream schedstat("/proc/thread-self/schedstat");
    std::int64_t running = 0, waiting = 0;
    if (!(schedstat >> running >> waiting)) return 0;
    return std::max<std::int64_t>(0, waiting);
}

std::vector<int> usableProcessors() {
    std::vector<int> processors;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set)) processors.push_back(cpu);
    return processors;
}

std::optional<ProcessorTimes> processorTimes(const std::vector<int>& processors) {
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0 || processors.empty()) return std::nullopt;
    std::ifstream stat("/proc/stat");
    ProcessorTimes times;
    size_t found = 0;
    for (std::string line; std::getline(stat, line);) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        if (name.size() <= 3 || name.compare(0, 3, "cpu") != 0) continue;
        const int processor = std::atoi(name.c_str() + 3);
        if (std::find(processors.begin(), processors.end(), processor) == processors.end()) continue;
        ++found;
        // user nice system idle iowait irq softirq steal, in clock ticks (guest time is in user's).
        std::int64_t value = 0;
        for (int i = 0; i < 8 && fields >> value; ++i) {
            times.totalNanoseconds += value;
            if (i != 3 && i != 4) times.busyNanoseconds += value;
        }
    }
    if (found != processors.size()) return std::nullopt;
    const std::int64_t nanosecondsPerTick = 1'000'000'000 / ticksPerSecond;
    times.busyNanoseconds *= nanosecondsPerTick;
    times.totalNanoseconds *= nanosecondsPerTick;
    return times;
}

} // namespace brimlark
