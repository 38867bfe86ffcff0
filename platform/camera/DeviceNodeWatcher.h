#pragma once
// Video device nodes ("/dev/video0" …) appearing and going, as inotify reports
// them: a camera plugged in or out. Only names of the prefix followed by digits count.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace brimlark::platform {

class DeviceNodeWatcher {
public:
    enum class Change { added, removed };
    // Runs on the watcher's own thread, one call per node change, in order.
    using Handler = std::function<void(Change change, const std::filesystem::path& node)>;

    // Watching starts before the constructor returns. Throws brimlark::Error when
    // the folder cannot be watched.
    explicit DeviceNodeWatcher(Handler handler, std::filesystem::path folder = "/dev", std::string prefix = "video");
    // Stops and waits for the thread: no call after it returns.
    ~DeviceNodeWatcher();
    DeviceNodeWatcher(const DeviceNodeWatcher&) = delete;
    DeviceNodeWatcher& operator=(const DeviceNodeWatcher&) = delete;

    // Whether `name` is a node of `prefix` ("video12", not "video-tmp" or "video").
    static bool isDeviceNodeName(const std::string& name, const std::string& prefix);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace brimlark::platform
