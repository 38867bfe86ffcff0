// Loaded into the recorder by a test (LD_PRELOAD): the sound server's latency report for a
// sink's monitor says its sound lies BRIMLARK_TEST_MONITOR_AHEAD_USEC microseconds ahead (a
// negative latency), as a sink that stands idle says of the block it rendered in advance. Every
// other stream's report is the server's own. The recording must place the monitor's sound where
// it arrived whatever the server says of it.
#include <pulse/stream.h>

#include <dlfcn.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>

namespace {

using GetLatency = int (*)(pa_stream*, pa_usec_t*, int*);
GetLatency serversOwn = nullptr;
pthread_once_t found = PTHREAD_ONCE_INIT;

void findServersOwn() { serversOwn = reinterpret_cast<GetLatency>(::dlsym(RTLD_NEXT, "pa_stream_get_latency")); }

bool isMonitor(pa_stream* stream) {
    const char* device = ::pa_stream_get_device_name(stream);
    static constexpr char kSuffix[] = ".monitor";
    const std::size_t length = device ? std::strlen(device) : 0;
    return length > sizeof kSuffix - 1 && std::strcmp(device + length - (sizeof kSuffix - 1), kSuffix) == 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int pa_stream_get_latency(pa_stream* stream, pa_usec_t* latency,
                                                                             int* negative) {
    const char* ahead = std::getenv("BRIMLARK_TEST_MONITOR_AHEAD_USEC");
    if (ahead && stream && isMonitor(stream)) {
        if (latency) *latency = std::strtoull(ahead, nullptr, 10);
        if (negative) *negative = 1;
        return 0;
    }
    ::pthread_once(&found, findServersOwn);
    return serversOwn ? serversOwn(stream, latency, negative) : -1;
}
