// A camera that draws a moving test pattern, so that everything built on
// cameras can run and be tested on a machine without one.
#include "CameraBackends.h"

#include "platform/foundation/Time.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace brimlark::platform {

namespace {

constexpr int kFramesPerSecond = 30;

// The sizes a real camera typically offers, cut to the largest this one has.
std::vector<FrameSize> offeredSizes(FrameSize largest) {
    std::vector<FrameSize> sizes{largest};
    for (const FrameSize common : {FrameSize{3840, 2160}, FrameSize{1920, 1080}, FrameSize{1280, 720},
                                   FrameSize{640, 480}})
        if (common.width <= largest.width && common.height <= largest.height && common != largest)
            sizes.push_back(common);
    return sizes;
}

// Colour bars that scroll sideways and a white square that travels the
// diagonal: any two frames a few apart differ, and a stalled stream shows.
void drawPattern(std::vector<std::uint8_t>& pixels, FrameSize size, std::int64_t frameNumber) {
    static constexpr std::uint8_t kBars[8][3] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                                                 {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0}};
    const int barWidth = std::max(1, size.width / 8);
    const int shift = static_cast<int>((frameNumber * 4) % size.width);
    const int square = std::max(2, size.height / 6);
    const int travel = static_cast<int>(frameNumber % 150);
    const int squareX = (size.width - square) * travel / 150;
    const int squareY = (size.height - square) * travel / 150;
    for (int y = 0; y < size.height; ++y) {
        std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * size.width * 4;
        const bool inSquareRows = y >= squareY && y < squareY + square;
        for (int x = 0; x < size.width; ++x) {
            const bool inSquare = inSquareRows && x >= squareX && x < squareX + square;
            const auto& bar = kBars[((x + shift) / barWidth) % 8];
            // Stored B, G, R, A.
            row[x * 4 + 0] = inSquare ? 255 : bar[2];
            row[x * 4 + 1] = inSquare ? 255 : bar[1];
            row[x * 4 + 2] = inSquare ? 255 : bar[0];
            row[x * 4 + 3] = 255;
        }
    }
}

class SyntheticCameraSession final : public CameraSession {
public:
    explicit SyntheticCameraSession(const SyntheticCameraSpec& spec)
        : spec_(spec), startsToFail_(spec.failedStarts), sizes_(offeredSizes(spec.largest)) {
        size_ = sizes_.front();
    }
    ~SyntheticCameraSession() override { stopRunning(); }

    const CameraDevice& device() const override { return spec_.device; }
    std::vector<FrameSize> sizes() const override { return sizes_; }

    bool startRunning() override {
        std::lock_guard control(controlMutex_);
        if (thread_.joinable()) return true;
        if (startsToFail_ > 0) {
            --startsToFail_;
            return false;
        }
        {
            std::lock_guard lock(mutex_);
            stopping_ = false;
        }
        running_ = true;
        thread_ = std::thread([this, size = size_] { produce(size); });
        return true;
    }

    void stopRunning() override {
        std::lock_guard control(controlMutex_);
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
        running_ = false;
    }

    bool isRunning() const override { return running_; }

private:
    // Frames on absolute deadlines, so the rate holds however long drawing takes.
    void produce(FrameSize size) {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size.width) * size.height * 4);
        const auto period = std::chrono::nanoseconds(1'000'000'000 / kFramesPerSecond);
        auto deadline = std::chrono::steady_clock::now();
        for (std::int64_t frame = 0;; ++frame) {
            if (spec_.frames && frame >= *spec_.frames) {
                running_ = false;
                endedByItself();
                return;
            }
            drawPattern(pixels, size, frame);
            deliver(CameraFrame{size, CameraPixelFormat::bgra, pixels.data(), size.width * 4, monotonicNanoseconds()});
            deadline += period;
            std::unique_lock lock(mutex_);
            if (wake_.wait_until(lock, deadline, [this] { return stopping_; })) return;
        }
    }

    const SyntheticCameraSpec spec_;
    int startsToFail_;
    const std::vector<FrameSize> sizes_;
    std::mutex controlMutex_;  // one start or stop at a time
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

} // namespace

std::unique_ptr<CameraSession> openSyntheticCamera(const SyntheticCameraSpec& spec) {
    return std::make_unique<SyntheticCameraSession>(spec);
}

} // namespace brimlark::platform
