// brimlark-dev sysinfo [ID]    the system snapshot, with the X11 window ID as the recorded window
#include "tools/brimlark-dev/CommandGroups.h"

#include "app/core/SystemInfo.h"

#include <algorithm>
#include <charconv>
#include <iostream>

using namespace brimlark;

namespace {
int printSystemInfo(int argc, char** argv) {
    if (argc > 3) return dev::usage();
    RecordingOptions options;
    std::string source = "display";
    if (argc > 2) {
        const std::string text = argv[2];
        std::uint32_t id = 0;
        const bool hex = text.rfind("0x", 0) == 0;
        // from_chars does not take a "0x" prefix even in base 16, so the two characters are
        // skipped: "0x1a" is read from "1a" and gives 26. Only a lower-case x counts; "0X1a" is
        // read as decimal, stops at the X and is refused.
        const char* begin = text.data() + (hex ? 2 : 0);
        const auto [end, error] = std::from_chars(begin, text.data() + text.size(), id, hex ? 16 : 10);
        // The whole text has to be used up, and a number too large for 32 bits sets the error, so
        // 4294967296 is refused.
        if (error != std::errc() || end != text.data() + text.size() || begin == end) {
            std::cerr << "brimlark-dev: \"" << text << "\" is not a window id (decimal or 0x hexadecimal)\n";
            return 2;
        }
        options.sourceKind = RecordingSourceKind::window;
        options.windowID = id;
        source = "window";
    }
    const SystemInfo info = SystemInfo::collect(options, source);
    size_t width = 0;
    const auto fields = info.orderedFields();
    // The longest label sets the column: if it has 12 characters, a label of 5 is followed by 9
    // spaces and each value starts at column 14.
    for (const auto& [label, value] : fields) width = std::max(width, label.size());
    for (const auto& [label, value] : fields) std::cout << label << std::string(width - label.size() + 2, ' ') << value << "\n";
    // A window that yields neither a title nor an app is only remarked on; the snapshot has been
    // printed and the status stays 0.
    if (options.windowID && !info.recordedWindowTitle && !info.recordedApp)
        std::cerr << "brimlark-dev: no window " << *options.windowID << " is on screen\n";
    return 0;
}

const dev::CommandRegistrar sysinfoRegistrar({"sysinfo", {"sysinfo [window-id]"}, printSystemInfo});
} // namespace
