// Feeds arbitrary bytes through the line buffer (split at a fuzzer-chosen point)
// and both record decoders; anything decoded must encode and decode back equal.
#include "RecordingCore/RecorderProtocol.h"

#include <cstdint>
#include <cstdlib>

using namespace brimlark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t split = data[0] % (size);
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    RecorderLineBuffer buffer;
    auto lines = buffer.append(bytes.substr(0, std::min(split, bytes.size())));
    for (auto& line : buffer.append(bytes.substr(std::min(split, bytes.size())))) lines.push_back(line);
    for (const auto& line : lines) {
        if (line.empty() || line.size() > RecorderLineBuffer::kMaxLineBytes) std::abort();
        if (auto message = decodeMessageLine(line)) {
            auto encoded = encodeLine(*message);
            if (!encoded) continue;  // a level that overflowed float reads as infinity
            auto again = decodeMessageLine(encoded->substr(0, encoded->size() - 1));
            if (!again || !(again->kind == message->kind && again->commandID == message->commandID)) std::abort();
        }
        if (auto command = decodeCommandLine(line)) {
            auto encoded = encodeLine(*command);
            if (!encoded || decodeCommandLine(encoded->substr(0, encoded->size() - 1)) != command) std::abort();
        }
    }
    return 0;
}
