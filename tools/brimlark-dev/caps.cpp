// brimlark-dev caps            where the recorder helper is, its capabilities and audio inputs
#include "tools/brimlark-dev/CommandGroups.h"

#include "app/recorder-client/RecorderHelper.h"

#include <iostream>

using namespace brimlark;

namespace {
// The helper's answers, as the application reads them.
int printRecorderCapabilities(int argc, char**) {
    if (argc != 2) return dev::usage();
    const RecorderHelper helper;
    const auto path = helper.helperURL();
    std::cout << "Helper: " << (path ? path->string() : "not found (run scripts/build-native.sh)") << "\n";
    std::optional<RecorderCapabilities> capabilities;
    std::optional<std::vector<AudioDevice>> devices;
    // Both answers arrive through callbacks that write to these locals by reference, so the
    // function must not return before both have come.
    helper.capabilities(qApp, [&](RecorderCapabilities answer) { capabilities = answer; });
    helper.audioDevices(qApp, [&](std::vector<AudioDevice> answer) { devices = std::move(answer); });
    // The optionals tell "not answered yet" from an empty answer: a machine without audio inputs
    // gives an empty list, which still ends the wait.
    dev::waitUntil([&] { return capabilities && devices; });
    std::cout << "Capabilities: " << json::dumpPretty(json::encodeValue(*capabilities)) << "\n"
              << "Audio inputs: " << json::dumpPretty(json::encodeValue(*devices)) << "\n";
    return 0;
}

// The key "caps" is the word main looks up; the handler gets the whole command line, hence its
// check for exactly two words.
const dev::CommandRegistrar capsRegistrar({"caps", {"caps"}, printRecorderCapabilities});
} // namespace
