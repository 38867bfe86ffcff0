// Real cameras through V4L2: memory-mapped streaming of packed 4:2:2 (YUYV),
// the format every UVC camera offers uncompressed.
#include "CameraBackends.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/Time.h"

#include <linux/videodev2.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

namespace brimlark::platform {

namespace {

constexpr unsigned kBufferCount = 4;

// Repeats a call that a signal interrupted, so callers see only real failures, with errno still
// set by the last ioctl.
int xioctl(int fd, unsigned long request, void* argument) {
    int result;
    do result = ::ioctl(fd, request, argument);
    while (result < 0 && errno == EINTR);
    return result;
}

// Sole owner of a file descriptor, where -1 means none. Copying is deleted because two owners
// would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// The driver's text fields have a fixed size, so the search for the terminator stops at the
// capacity instead of running past the field.
std::string fieldText(const __u8* field, std::size_t capacity) {
    const auto* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, capacity));
}

// A video capture node that streams; metadata nodes of the same camera are left out.
std::optional<v4l2_capability> captureCapability(int fd) {
    v4l2_capability capability{};
    if (xioctl(fd, VIDIOC_QUERYCAP, &capability) < 0) return std::nullopt;
    // capabilities describes the whole device and device_caps just the opened node. Testing the
    // former would let a camera's metadata node pass as a capture node.
    const __u32 caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                         : capability.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) return std::nullopt;
    return capability;
}

// Sorted by number, not as text, so video2 comes before video10. Names without a number after the
// prefix are skipped, and a /dev that cannot be opened gives an empty list.
std::vector<std::filesystem::path> videoNodes() {
    std::vector<std::pair<int, std::filesystem::path>> nodes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("video", 0) != 0) continue;
        int number = 0;
        try {
            number = std::stoi(name.substr(5));
        } catch (...) {
            continue;
        }
        nodes.emplace_back(number, entry.path());
    }
    std::sort(nodes.begin(), nodes.end());
    std::vector<std::filesystem::path> paths;
    for (auto& [number, path] : nodes) paths.push_back(std::move(path));
    return paths;
}

struct Found {
    CameraDevice device;
    std::filesystem::path node;
};

// Opens each node just long enough to query it, skipping those that fail to open or do not
// capture. Ids depend on the node order: the first node on a bus keeps the plain id and later ones
// get their node name added.
std::vector<Found> findCameras() {
    std::vector<Found> found;
    for (const auto& node : videoNodes()) {
        Descriptor fd(::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() < 0) continue;
        const auto capability = captureCapability(fd.get());
        if (!capability) continue;
        const std::string bus = fieldText(capability->bus_info, sizeof capability->bus_info);
        // The bus position names the port, so the id survives a restart; a
        // second capture node on the same port gets its node name added.
        std::string id = "v4l2:" + bus;
        for (const auto& other : found)
            if (other.device.uniqueID == id) id += ":" + node.filename().string();
        found.push_back({{id, fieldText(capability->card, sizeof capability->card),
                          bus.rfind("usb-", 0) == 0 ? CameraKind::external : CameraKind::builtIn},
                         node});
    }
    return found;
}

// One open camera. startRunning and stopRunning take turns under controlMutex_, and stream() runs
// on thread_ without that lock. stopRunning must be called from another thread than stream()'s,
// since it joins it. The device stays open between runs, while buffers and the wake descriptor
// last for one run.
class V4L2CameraSession final : public CameraSession {
public:
    V4L2CameraSession(CameraDevice device, const std::filesystem::path& node) : device_(std::move(device)) {
        fd_.reset(::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        if (fd_.get() < 0) {
            // Saved at once, because building the message may call functions that change errno.
            const int openError = errno;
            throw Error(kCameraErrorDomain, openError, "Could not open the camera \"" + device_.localizedName +
                                                           "\" (" + std::strerror(openError) + ").");
        }
        v4l2_frmsizeenum entry{};
        entry.pixel_format = V4L2_PIX_FMT_YUYV;
        // The driver numbers its sizes from 0 and fails the call past the last one, which ends the
        // loop. For a stepwise or continuous range only the largest size is taken.
        for (entry.index = 0; xioctl(fd_.get(), VIDIOC_ENUM_FRAMESIZES, &entry) == 0; ++entry.index) {
            if (entry.type == V4L2_FRMSIZE_TYPE_DISCRETE)
                sizes_.push_back({static_cast<int>(entry.discrete.width), static_cast<int>(entry.discrete.height)});
            else
                sizes_.push_back({static_cast<int>(entry.stepwise.max_width), static_cast<int>(entry.stepwise.max_height)});
        }
        // Largest picture first, so the front entry becomes the default size.
        std::sort(sizes_.begin(), sizes_.end(), [](FrameSize a, FrameSize b) {
            return static_cast<long>(a.width) * a.height > static_cast<long>(b.width) * b.height;
        });
        if (sizes_.empty())
            throw Error(kCameraErrorDomain, 3,
                        "The camera \"" + device_.localizedName + "\" offers no uncompressed picture we can read.");
        size_ = sizes_.front();
    }
    ~V4L2CameraSession() override { stopRunning(); }

    const CameraDevice& device() const override { return device_; }
    std::vector<FrameSize> sizes() const override { return sizes_; }
    bool isRunning() const override { return running_; }

    bool startRunning() override {
        std::lock_guard control(controlMutex_);
        // A joinable thread also means its buffers are still mapped, so configure() must not run
        // again before stopRunning has cleaned up.
        if (thread_.joinable()) return true;
        if (!configure()) {
            release();
            return false;
        }
        // A fresh eventfd for each run: the stream never reads it, so the count written by an
        // earlier stop would end the new run at once.
        wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (wake_.get() < 0) {
            release();
            return false;
        }
        // Set before the thread starts; afterwards it could overwrite the false of a stream that
        // ended immediately.
        running_ = true;
        thread_ = std::thread([this] { stream(); });
        return true;
    }

    void stopRunning() override {
        std::lock_guard control(controlMutex_);
        if (!thread_.joinable()) return;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
        // The join comes before release(), which unmaps memory and closes the descriptor that
        // stream() still uses. This also cleans up after a stream that ended by itself.
        thread_.join();
        running_ = false;
        release();
    }

private:
    struct Mapping {
        void* start = MAP_FAILED;
        std::size_t length = 0;
    };

    // Sets the format first, since the buffer sizes follow from it, then maps and queues the
    // buffers and starts streaming. On false it leaves whatever was set up so far for the caller
    // to undo with release().
    bool configure() {
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = static_cast<__u32>(size_.width);
        format.fmt.pix.height = static_cast<__u32>(size_.height);
        format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
        format.fmt.pix.field = V4L2_FIELD_NONE;
        // The call may succeed with another pixel format put in place of the requested one, so the
        // returned value is checked too.
        if (xioctl(fd_.get(), VIDIOC_S_FMT, &format) < 0 || format.fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV)
            return false;
        // The driver may round the size; frames carry what it chose.
        streamSize_ = {static_cast<int>(format.fmt.pix.width), static_cast<int>(format.fmt.pix.height)};
        stride_ = static_cast<int>(format.fmt.pix.bytesperline);
        // YUYV takes two bytes per pixel, so a row of 640 pixels needs at least 1280 bytes; a
        // larger stride is padding, which the frame's stride passes on.
        if (stride_ < streamSize_.width * 2) return false;

        v4l2_requestbuffers request{};
        request.count = kBufferCount;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        // The driver may grant a different number of buffers than kBufferCount, so the loop goes
        // by the count it wrote back.
        if (xioctl(fd_.get(), VIDIOC_REQBUFS, &request) < 0 || request.count == 0) return false;
        for (unsigned i = 0; i < request.count; ++i) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (xioctl(fd_.get(), VIDIOC_QUERYBUF, &buffer) < 0) return false;
            Mapping mapping{::mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), buffer.m.offset),
                            buffer.length};
            if (mapping.start == MAP_FAILED) return false;
            // Recorded before queueing, so that release() unmaps it even if queueing fails.
            // Pushing in index order keeps each position equal to the driver's buffer index, which
            // stream() relies on.
            mappings_.push_back(mapping);
            if (xioctl(fd_.get(), VIDIOC_QBUF, &buffer) < 0) return false;
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd_.get(), VIDIOC_STREAMON, &type) < 0) return false;
        streaming_ = true;
        return true;
    }

    // Undoes configure() in reverse, from any point it reached: streaming stops, the mappings go,
    // and a request for zero buffers frees them in the driver. Unmapping comes first because a
    // driver may refuse to free buffers that are still mapped. The stream thread must not be
    // running.
    void release() {
        if (streaming_) {
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(fd_.get(), VIDIOC_STREAMOFF, &type);
            streaming_ = false;
        }
        for (const auto& mapping : mappings_) ::munmap(mapping.start, mapping.length);
        mappings_.clear();
        if (fd_.get() >= 0) {
            v4l2_requestbuffers none{};
            none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            none.memory = V4L2_MEMORY_MMAP;
            xioctl(fd_.get(), VIDIOC_REQBUFS, &none);
        }
        wake_.reset();
    }

    // Waits for a filled buffer or a stop, delivers the picture and hands the buffer back to the
    // driver.
    void stream() {
        for (;;) {
            pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            // A requested stop returns without the closing steps below: stopRunning clears
            // running_ itself, and endedByItself is only for a stream that broke off.
            if (fds[1].revents) return;
            // The camera was unplugged: the stream ends, and isRunning says so.
            if (fds[0].revents & (POLLERR | POLLHUP)) break;
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            if (xioctl(fd_.get(), VIDIOC_DQBUF, &buffer) < 0) {
                // The descriptor is non-blocking, so a wake-up with no buffer ready goes back to
                // waiting.
                if (errno == EAGAIN) continue;
                break;
            }
            // Damaged or short pictures are dropped, but their buffer is still queued again. At
            // stride 1280 and height 480, a picture with fewer than 614400 bytes is short.
            if (buffer.index < mappings_.size() && !(buffer.flags & V4L2_BUF_FLAG_ERROR) &&
                buffer.bytesused >= static_cast<__u32>(stride_) * static_cast<__u32>(streamSize_.height))
                deliver(CameraFrame{streamSize_, CameraPixelFormat::yuyv,
                                    static_cast<const std::uint8_t*>(mappings_[buffer.index].start), stride_,
                                    monotonicNanoseconds()});
            // Queued only after deliver returns, because from here on the driver may overwrite the
            // pixels the frame pointed to.
            if (xioctl(fd_.get(), VIDIOC_QBUF, &buffer) < 0) break;
        }
        // Cleared before the notice, so isRunning is already false when endedByItself runs.
        running_ = false;
        endedByItself();
    }

    CameraDevice device_;
    std::vector<FrameSize> sizes_;
    Descriptor fd_;
    Descriptor wake_;
    std::vector<Mapping> mappings_;
    bool streaming_ = false;
    // What the driver chose, which may differ from size_. configure() writes it and stride_ before
    // the thread starts, so stream() reads them without a lock.
    FrameSize streamSize_;
    int stride_ = 0;
    std::mutex controlMutex_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

} // namespace

std::vector<CameraDevice> listV4L2Cameras() {
    std::vector<CameraDevice> devices;
    for (auto& found : findCameras()) devices.push_back(std::move(found.device));
    return devices;
}

// Searches again rather than relying on an earlier list, since a camera may have gone or moved to
// another node. Throws if no device matches, or if the matching node cannot be opened or offers no
// readable size.
std::unique_ptr<CameraSession> openV4L2Camera(const CameraDevice& device) {
    for (const auto& found : findCameras())
        if (found.device == device) return std::make_unique<V4L2CameraSession>(found.device, found.node);
    throw Error(kCameraErrorDomain, 2, "The camera \"" + device.localizedName + "\" is no longer connected.");
}

} // namespace brimlark::platform
