/*
 * Checks against a running sound server that the watcher reports an input coming and going.
 * Virtual devices are loaded and unloaded with pactl while the watcher's callback collects the
 * changes, and the test polls them.
 */
#include "platform/audio/AudioInputWatcher.h"

#include "platform/system/Process.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace brimlark::platform;
using brimlark::testing::waitFor;

namespace {
// A failed command marks the test as failed but does not stop it. For load-module the output is
// the new module's index and a newline.
std::string pactl(const std::vector<std::string>& arguments) {
    const auto result = runProcess("pactl", arguments, ProcessOptions{.timeout = std::chrono::seconds(20)});
    EXPECT_TRUE(result.succeeded()) << result.standardError;
    return result.standardOutput;
}
} // namespace

TEST(AudioInputWatcher, ReportsAnInputPluggedInAndOutButNoMonitor) {
    std::mutex mutex;
    std::vector<std::pair<AudioInputWatcher::Change, std::string>> changes;
    AudioInputWatcher watcher([&](AudioInputWatcher::Change change, const std::string& id) {
        std::lock_guard lock(mutex);
        changes.emplace_back(change, id);
    });
    // Returns a copy made under the lock, as the callback may append from another thread
    // meanwhile.
    auto seen = [&] {
        std::lock_guard lock(mutex);
        return changes;
    };

    // A sink brings only a monitor: not an input. The source after it is.
    const std::string sink = pactl({"load-module", "module-null-sink", "sink_name=brim_watch_sink"});
    const std::string source = pactl({"load-module", "module-sine-source", "source_name=brim_watch_mic"});
    ASSERT_TRUE(waitFor([&] { return !seen().empty(); }));
    // unload-module wants the bare index, so the newline is cut off.
    pactl({"unload-module", source.substr(0, source.find('\n'))});
    ASSERT_TRUE(waitFor([&] { return seen().size() >= 2; }));
    pactl({"unload-module", sink.substr(0, sink.find('\n'))});

    using Change = AudioInputWatcher::Change;
    // Comparing the whole list makes a reported monitor fail as an extra entry.
    EXPECT_EQ(seen(), (std::vector<std::pair<Change, std::string>>{{Change::added, "brim_watch_mic"},
                                                                    {Change::removed, "brim_watch_mic"}}));
}
