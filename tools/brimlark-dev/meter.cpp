// brimlark-dev meter --seconds S [--device ID]
//                              prints the microphone's level reports for S seconds (default input without --device)
#include "tools/brimlark-dev/CommandGroups.h"

#include "app/capture/MicrophoneLevelMonitor.h"
#include "app/core/MainThread.h"

#include <iostream>

using namespace brimlark;

namespace {
int meter(int argc, char** argv) {
    const auto options = dev::options(argc, argv, 2);
    if (!options) return dev::usage();
    const auto seconds = options->find("--seconds");
    const auto device = options->find("--device");
    // With --seconds present, one entry is expected, or two with --device. An unknown third name
    // makes the size wrong: "--seconds 5 --gain 2" has two entries but no device, so it gets the
    // usage.
    if (seconds == options->end() || options->size() != (device == options->end() ? 1u : 2u)) return dev::usage();
    const auto duration = dev::secondsFrom(seconds->second);
    if (!duration) return dev::usage();
    auto monitor = MicrophoneLevelMonitor::makeSystemMonitor();
    int reports = 0;
    monitor->start(device == options->end() ? "default" : device->second, [&reports](float level) {
        // Each level is handed to the main thread, so the counter is changed and read there alone
        // and needs no lock.
        postToMain(qApp, [&reports, level] {
            ++reports;
            std::cout << "level " << level << std::endl;
        });
    });
    return dev::runFor(*duration, [&monitor, &reports] {
        monitor.reset();  // stops and waits for the meter's queue
        std::cerr << reports << " level reports\n";
        // A run that delivered no level at all ends with status 1, so a script can tell a silent
        // meter from a working one.
        QCoreApplication::exit(reports > 0 ? 0 : 1);
    });
}

const dev::CommandRegistrar meterRegistrar({"meter", {"meter --seconds S [--device ID]"}, meter});
} // namespace
