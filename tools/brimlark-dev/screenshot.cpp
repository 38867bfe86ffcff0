// brimlark-dev screenshot --full | --area X,Y,W,H
//                              takes a screenshot as the capture manager does and prints the file and the index
#include "tools/brimlark-dev/CommandGroups.h"

#include "app/core/SettingsStore.h"
#include "app/recorder-client/RecorderHelper.h"
#include "platform/desktop/Clipboard.h"

#include <charconv>
#include <cmath>
#include <iostream>

using namespace brimlark;

namespace {
// "X,Y,W,H" in points.
std::optional<CaptureRect> parseArea(const std::string& text) {
    double values[4] = {};
    const char* at = text.data();
    const char* end = at + text.size();
    for (int i = 0; i < 4; ++i) {
        const auto [next, error] = std::from_chars(at, end, values[i]);
        // from_chars skips no spaces and takes no leading plus, so "10, 20,300,200" is refused at
        // its second number. It does accept "inf" and "nan", which is why the finite check is
        // needed.
        if (error != std::errc() || !std::isfinite(values[i])) return std::nullopt;
        at = next;
        // The first three numbers must each be followed by a comma, which is stepped over here.
        // Testing for the end first keeps the read inside the text: "10,20,300" is refused after
        // its third number, with nothing left to read.
        if (i < 3 && (at == end || *at++ != ',')) return std::nullopt;
    }
    // Text left after the fourth number refuses the whole argument, so "0,0,640,480px" gives no
    // area. Negative or zero numbers pass.
    if (at != end) return std::nullopt;
    return CaptureRect{values[0], values[1], values[2], values[3]};
}

// The clipboard content of this short-lived process would vanish as it exits, so
// what would have been copied is reported instead.
int takeScreenshot(int argc, char** argv) {
    std::optional<CaptureRect> area;
    const std::string mode = argc >= 3 ? argv[2] : "";
    if (mode == "--area" && argc == 4) {
        area = parseArea(argv[3]);
        if (!area) return dev::usage();
    } else if (mode != "--full" || argc != 3) {
        return dev::usage();
    }
    SettingsStore settings;
    RecorderHelper helper;
    // Declared before the manager, which is given its address: locals are destroyed in reverse
    // order, so the clipboard outlives the manager.
    platform::FakeClipboard clipboard;
    CaptureManager manager(settings, helper, {.clipboard = &clipboard});
    const auto delegate = std::make_shared<dev::PrintingDelegate>();
    manager.setDelegate(delegate);
    if (area) manager.areaScreenshot(*area, "area");
    else manager.fullScreenScreenshot("manual-full-screen");
    // The outcome is reported through the delegate, so nothing is read until it has counted a
    // change. Failure is tested before the list of captures, because front() needs an entry there.
    dev::waitUntil([&] { return delegate->changes != 0; });
    if (delegate->failed) return 1;
    const Capture& capture = manager.recentCaptures().front();
    std::cout << capture.path << " (" << capture.size << " bytes)\n"
              << "Index: " << manager.captureIndex().url().string() << " (" << manager.recentCaptures().size()
              << " captures, this one first)\n";
    if (clipboard.writes > 0)
        std::cout << "Clipboard: the picture, " << clipboard.image.width() << " x " << clipboard.image.height() << "\n";
    return 0;
}

const dev::CommandRegistrar screenshotRegistrar({"screenshot", {"screenshot --full | --area X,Y,W,H"}, takeScreenshot});
} // namespace
