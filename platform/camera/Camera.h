#pragma once
// Cameras and their capture sessions. The real ones are V4L2 devices
// (/dev/video*); a machine without one can use synthetic cameras drawing a
// moving test pattern, named by an environment variable:
//
//     BRIMLARK_FAKE_CAMERAS="fake0:Test Camera;phone0:Phone:continuity;flaky:Flaky Camera:fail=2:max=640x480"
//
// Entries are separated by ";", fields by ":": the unique id, the name, then
// options: "continuity" or "deskView" (the kind), "fail=N" (each session's
// first N starts do not take), "max=WxH" (the largest size offered; 1280x720
// by default), "frames=N" (the stream ends by itself after N frames, as when a
// camera is unplugged). When the variable is set, even empty, only its cameras exist.
//
//     auto session = openCamera(listCameras().front());
//     session->setFrameHandler([](const CameraFrame& frame) { … });   // on the session's thread
//     session->setSize({1280, 720});
//     if (session->startRunning()) …                                   // blocks; never on the main thread

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brimlark::platform {

inline constexpr const char* kCameraErrorDomain = "Brimlark.Camera";
inline constexpr const char* kFakeCamerasVariable = "BRIMLARK_FAKE_CAMERAS";

// What a camera is. Continuity and desk-view cameras (a phone lent as a
// webcam) exist only as synthetic cameras here; no V4L2 device is one.
enum class CameraKind { builtIn, external, continuity, deskView };

struct CameraDevice {
    std::string uniqueID;       // stable while the camera stays plugged into the same port
    std::string localizedName;  // as the device names itself; outside text
    CameraKind kind = CameraKind::external;
    bool operator==(const CameraDevice&) const = default;
};

struct FrameSize {
    int width = 0;
    int height = 0;
    bool operator==(const FrameSize&) const = default;
};

enum class CameraPixelFormat {
    bgra,  // 4 bytes a pixel, B G R A in memory
    yuyv,  // 4:2:2 packed, Y0 U Y1 V
};

// One picture, valid only during the handler call.
struct CameraFrame {
    FrameSize size;
    CameraPixelFormat format = CameraPixelFormat::bgra;
    const std::uint8_t* data = nullptr;
    int stride = 0;               // bytes a row
    std::int64_t monotonicNs = 0; // when it was captured (CLOCK_MONOTONIC)
};

class CameraSession {
public:
    using FrameHandler = std::function<void(const CameraFrame&)>;

    virtual ~CameraSession() = default;
    CameraSession(const CameraSession&) = delete;
    CameraSession& operator=(const CameraSession&) = delete;

    // Unique in the process and never reused: sessions are told apart by it,
    // never by their address, which a later session may get.
    std::uint64_t id() const { return id_; }
    virtual const CameraDevice& device() const = 0;

    // The sizes the camera can deliver, largest first.
    virtual std::vector<FrameSize> sizes() const = 0;
    bool canSetSize(FrameSize size) const;
    // Takes effect at the next start; false (and no change) for a size not offered.
    bool setSize(FrameSize size);
    FrameSize size() const { return size_; }

    // Set before starting; called on the session's own thread, one frame at a time.
    void setFrameHandler(FrameHandler handler) { handler_ = std::move(handler); }
    // Set before starting; called once on the session's thread, after the last
    // frame, when the stream ends by itself (the camera was unplugged). Not
    // called for stopRunning. It must not stop the session itself: it hands on.
    void setEndHandler(std::function<void()> handler) { endHandler_ = std::move(handler); }

    // Blocks until the camera delivers or has failed to start; true when
    // running. Starting a running session does nothing and answers true.
    virtual bool startRunning() = 0;
    // Blocks until no frame handler call is running or will start.
    virtual void stopRunning() = 0;
    virtual bool isRunning() const = 0;

protected:
    CameraSession();
    void deliver(const CameraFrame& frame) const {
        if (handler_) handler_(frame);
    }
    void endedByItself() const {
        if (endHandler_) endHandler_();
    }
    FrameSize size_;

private:
    std::uint64_t id_;
    FrameHandler handler_;
    std::function<void()> endHandler_;
};

// The cameras, in the system's order (device number for V4L2). Never throws:
// a malformed BRIMLARK_FAKE_CAMERAS gives a "Warning: " line and no cameras.
std::vector<CameraDevice> listCameras();

// True when BRIMLARK_FAKE_CAMERAS is set, so only synthetic cameras exist.
bool syntheticCamerasSelected();

// A session on the camera, at its largest size; nothing runs yet. Throws
// brimlark::Error (kCameraErrorDomain) when the camera is gone or cannot be
// opened (code EACCES when the system refuses access).
std::unique_ptr<CameraSession> openCamera(const CameraDevice& device);

// ---- synthetic cameras --------------------------------------------------------

struct SyntheticCameraSpec {
    CameraDevice device;
    int failedStarts = 0;              // each session's first N starts do not take
    FrameSize largest{1280, 720};
    std::optional<std::int64_t> frames;  // the stream ends by itself after this many
    bool operator==(const SyntheticCameraSpec&) const = default;
};

// Reads the variable's text; throws brimlark::Error (kCameraErrorDomain) naming
// the entry it cannot read.
std::vector<SyntheticCameraSpec> parseSyntheticCameras(std::string_view text);

} // namespace brimlark::platform
