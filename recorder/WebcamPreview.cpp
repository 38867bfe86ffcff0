/*
 * Shows a camera's picture in a floating window that is steered by text commands on standard
 * input. The loop in `runWebcamPreview` owns the window; a reader thread posts commands to the
 * inbox, and the camera's frame handler leaves the newest picture in a shared slot. Both then
 * write to a pipe that wakes the loop, which handles commands before it draws. Camera opening,
 * starting and stopping happen on a serial queue so that a slow device does not hold up the
 * window. A quit or the end of input stops the camera and ends the process from inside the loop.
 */
#include "WebcamPreview.h"

#include "Output.h"
#include "RecordingCore/WebcamBubbleShape.h"
#include "platform/camera/CameraPreview.h"
#include "platform/foundation/SerialQueue.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace brimlark::recorder {

namespace {

std::string_view trimmed(std::string_view text, std::string_view characters) {
    const auto first = text.find_first_not_of(characters);
    // Covers both an empty text and one made up only of the given characters.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

bool isValidUTF8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        int extra = 0;
        std::uint32_t code = 0;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { extra = 1; code = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { extra = 2; code = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { extra = 3; code = c & 0x07; }
        else return false;
        // The last byte of the sequence is at i + extra and must lie inside the text: a lone E2
        // needs two more bytes, and 0 + 2 >= 1 refuses it before the loop below reads past the
        // end.
        if (i + extra >= text.size()) return false;  // cut short
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            // Each following byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends as
            // 0x20AC.
            code = (code << 6) | (next & 0x3F);
        }
        static constexpr std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        // Refuses a code written with more bytes than it needs (C0 80 decodes to 0, below 0x80),
        // one past the Unicode range (F4 90 80 80 is 0x110000), and the surrogates.
        if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// The clamp comes before the cast, which is undefined for a double that does not fit an int. The
// limits are those of a signed 16-bit number, the type of X11 window positions; a side is at least
// 1 because X11 refuses windows of zero size.
int clampedCoordinate(double value) { return static_cast<int>(std::clamp(std::round(value), -32768.0, 32767.0)); }
int clampedSide(double value) { return static_cast<int>(std::clamp(std::round(std::abs(value)), 1.0, 32767.0)); }

// Everything that reaches the window's thread: a command line or the end of input.
struct Inbox {
    std::mutex mutex;
    std::deque<std::optional<PreviewCommand>> commands;  // none: standard input ended
    std::condition_variable changed;
    int wakeWrite = -1;  // a pipe written to so the window's poll wakes
};

// Call this after the data has been stored. A byte written earlier could be drained by the loop
// before there is anything to find, and the loop would go back to sleep.
void wake(Inbox& inbox) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(inbox.wakeWrite, &byte, 1);
}

// The newest picture of the camera shown, handed from the session's thread.
struct LatestPicture {
    std::mutex mutex;
    std::vector<std::uint8_t> pixels;
    int width = 0, height = 0;
    // Set with each new frame and cleared when the loop takes it, so a wake for a command alone
    // does not draw again. A frame not yet taken is simply overwritten by the next one.
    bool fresh = false;
};

// The camera and its session. Opening and starting block, so they run on a
// serial queue of their own, in the order they were asked for; the last asked
// for wins.
class PreviewCamera {
public:
    PreviewCamera(std::shared_ptr<Inbox> inbox, std::shared_ptr<LatestPicture> latest)
        : inbox_(std::move(inbox)), latest_(std::move(latest)),
          queue_(std::make_shared<SerialQueue>("dev.brimlark.recorder.webcam-preview")) {}

    // Switches to the camera for `id`, unless it is the one asked for last and
    // a session is open for it.
    void setDevice(const std::optional<std::string>& id) {
        // An empty id means the same as none, so switching between the two does not reopen the
        // camera.
        const std::optional<std::string> requested = (id && !id->empty()) ? id : std::nullopt;
        if (asked_ && requested == current_ && hasSession_) return;
        asked_ = true;
        current_ = requested;
        hasSession_ = true;  // a session is (being) opened for it; a failure leaves the old picture
        // The job holds shared copies and not `this`, so it does not depend on the PreviewCamera
        // still existing. The cameras are listed when the job runs, not when the switch was asked
        // for.
        queue_->async([state = state_, inbox = inbox_, latest = latest_, requested] {
            const auto device = resolveCameraDevice(requested, platform::listCameras());
            if (!device) return;
            std::shared_ptr<platform::CameraSession> session;
            try {
                session = platform::openCamera(*device);
            } catch (const std::exception&) {
                return;  // refused, busy or gone: the window keeps what it showed
            }
            // The size and the handler are in place before startRunning below, so the first frame
            // already finds them.
            session->setSize(platform::previewFrameSize(session->sizes()));
            session->setFrameHandler([latest, inbox](const platform::CameraFrame& frame) {
                {
                    std::lock_guard lock(latest->mutex);
                    platform::convertToBGRA(frame, latest->pixels);
                    latest->width = frame.size.width;
                    latest->height = frame.size.height;
                    latest->fresh = true;
                }
                // Sent once the picture's lock is released, so the woken loop does not have to
                // wait for it.
                wake(*inbox);
            });
            // The old session is stopped only now that the new one has opened; the early returns
            // above leave it running.
            if (state->session) state->session->stopRunning();
            state->session = session;
            session->startRunning();
        });
    }

    // Stops the camera and waits until it has stopped.
    void stop() {
        // Queued behind any switch still pending, so this also waits for a camera that is just
        // being opened. It must not be called from the queue itself, where the job it waits for
        // could never run.
        std::mutex mutex;
        std::condition_variable done;
        bool stopped = false;
        queue_->async([state = state_, &mutex, &done, &stopped] {
            if (state->session) state->session->stopRunning();
            state->session.reset();
            // The job uses the caller's locals by reference. Notifying under the lock keeps the
            // waiting caller from returning, and destroying them, before notify_all is done.
            std::lock_guard lock(mutex);
            stopped = true;
            done.notify_all();
        });
        std::unique_lock lock(mutex);
        done.wait(lock, [&] { return stopped; });
    }

private:
    struct State {
        std::shared_ptr<platform::CameraSession> session;  // only on the queue
    };
    std::shared_ptr<Inbox> inbox_;
    std::shared_ptr<LatestPicture> latest_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::shared_ptr<SerialQueue> queue_;
    bool asked_ = false;
    bool hasSession_ = false;
    std::optional<std::string> current_;
};

// Reads standard input on a thread of its own until it ends. It touches only
// the inbox, which it shares, so the process may end while it waits in read().
void startCommandReader(const std::shared_ptr<Inbox>& inbox) {
    std::thread([inbox] {
        StdinLineSplitter splitter;
        auto post = [&](std::optional<PreviewCommand> command) {
            {
                std::lock_guard lock(inbox->mutex);
                inbox->commands.push_back(std::move(command));
            }
            wake(*inbox);
        };
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            // Zero is the end of input, and an error other than an interrupted read is treated the
            // same way.
            if (got <= 0) break;
            splitter.append(std::string_view(buffer, static_cast<std::size_t>(got)));
            // One read may bring several lines or only part of one; the splitter keeps an
            // unfinished line for the next round.
            while (auto line = splitter.nextLine())
                if (auto command = parsePreviewCommand(*line)) post(std::move(command));
        }
        // A last command without a newline still counts. The end marker is posted after it, so the
        // loop sees every earlier command first.
        if (auto rest = splitter.finish())
            if (auto command = parsePreviewCommand(*rest)) post(std::move(command));
        post(std::nullopt);
    }).detach();
}

} // namespace

// Only this exact text selects the portrait; a missing or unknown shape becomes the circle.
WebcamPreviewShape resolvedPreviewShape(const std::optional<std::string>& text) {
    return text == std::optional<std::string>("rounded-portrait-3x4") ? WebcamPreviewShape::roundedPortrait3x4
                                                                       : WebcamPreviewShape::circle;
}

double cornerRadius(WebcamPreviewShape shape, double width, double height) {
    return shape == WebcamPreviewShape::circle ? WebcamBubbleShape::circleRadius(width, height)
                                               : WebcamBubbleShape::roundedPortraitRadius(width, height);
}

double cornerRadius(WebcamPreviewShape shape, const platform::WindowFrame& frame) {
    return cornerRadius(shape, frame.width, frame.height);
}

std::optional<Rect> parseRectArg(std::string_view text) {
    std::vector<double> numbers;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const auto piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // Empty pieces are skipped, not counted: "1,,2,3,4" and "1,2,3,4," both give four numbers
        // and are accepted, while "1,2,3" fails the count below.
        if (!piece.empty()) {
            const auto value = parseFiniteDouble(trimmed(piece, " \t"));
            if (!value) return std::nullopt;
            numbers.push_back(*value);
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (numbers.size() != 4) return std::nullopt;
    return Rect{numbers[0], numbers[1], numbers[2], numbers[3]};
}

platform::WindowFrame rootFrame(const Rect& frame, const platform::ScreenPixels& primary,
                                const platform::ScreenPixels& screens) {
    // Converts from y growing upwards from the primary screen's lower edge to the root window's y
    // growing downwards. On a primary screen at 0,0 that is 1080 high, the frame x 100, y 50, 200
    // × 200 gets x 100 and y 1080 - 50 - 200 = 830, its top edge. The rounded height is
    // subtracted, so the lower edge agrees with the height the window really gets.
    const Rect f = frame.standardized();
    const int width = clampedSide(f.width), height = clampedSide(f.height);
    return platform::clampedToScreens({clampedCoordinate(primary.x + f.minX()),
                                       clampedCoordinate(primary.y + primary.height - f.minY() - height), width,
                                       height},
                                      screens);
}

std::optional<PreviewCommand> parsePreviewCommand(std::string_view line) {
    const std::string_view text = trimmed(line, " \t\r\n\v\f");
    if (text.empty()) return std::nullopt;
    // Only the first space separates, so "device USB Camera 2" keeps the whole name "USB Camera 2"
    // as its argument.
    const auto space = text.find(' ');
    if (space == std::string_view::npos) return PreviewCommand{std::string(text), {}};
    return PreviewCommand{std::string(text.substr(0, space)), std::string(text.substr(space + 1))};
}

std::optional<platform::CameraDevice> resolveCameraDevice(const std::optional<std::string>& id,
                                                          const std::vector<platform::CameraDevice>& cameras) {
    // Ids are tried on all cameras before any name, so a camera whose name equals another's id
    // cannot win over it. An id that matches nothing falls through to the first camera, just as
    // "default" does.
    if (id && !id->empty() && *id != "default") {
        for (const auto& camera : cameras)
            if (camera.uniqueID == *id) return camera;
        for (const auto& camera : cameras)
            if (camera.localizedName == *id) return camera;
    }
    if (cameras.empty()) return std::nullopt;
    return cameras.front();
}

std::optional<std::string> StdinLineSplitter::nextLine() {
    const auto newline = buffer_.find('\n');
    if (newline == std::string::npos) return std::nullopt;
    std::string line = buffer_.substr(0, newline);
    buffer_.erase(0, newline + 1);
    // An invalid line becomes an empty string, which parses to no command. Returning none would
    // mean that no full line is left, and the reader would stop before lines still in the buffer.
    return isValidUTF8(line) ? line : std::string();
}

std::optional<std::string> StdinLineSplitter::finish() {
    // clear() follows because a moved-from string is left in an unspecified state.
    std::string rest = std::move(buffer_);
    buffer_.clear();
    if (rest.empty() || !isValidUTF8(rest)) return std::nullopt;
    return rest;
}

void runWebcamPreview(const Arguments& args) {
    const auto rectText = argumentValue("--rect", args);
    const auto rect = rectText ? parseRectArg(*rectText) : std::nullopt;
    if (!rect) {
        writeAll(STDERR_FILENO, kMalformedRectLine);
        std::_Exit(2);
    }
    const auto device = argumentValue("--device", args);
    WebcamPreviewShape shape = resolvedPreviewShape(argumentValue("--shape", args));

    // Read once: every later reposition is converted against these same values.
    const platform::ScreenPixels primary = platform::primaryScreenPixels().value_or(platform::ScreenPixels{});
    const platform::ScreenPixels screens = platform::allScreensPixels().value_or(platform::ScreenPixels{});
    Rect frame = *rect;
    // Captures by reference, so each call uses the current frame. The corner radius is worked out
    // from the placed size, which may differ from the requested one after clamping.
    const auto placed = [&] { return rootFrame(frame, primary, screens); };
    auto window = platform::FloatingPictureWindow::open(placed(), cornerRadius(shape, placed()));

    auto inbox = std::make_shared<Inbox>();
    int wakePipe[2];
    // Non-blocking: a camera thread never waits on a full pipe; one byte in it is enough to wake the loop.
    if (::pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("Could not create a pipe.");
    // Set before the camera and the reader exist, as their threads read it without taking the
    // lock.
    inbox->wakeWrite = wakePipe[1];
    auto latest = std::make_shared<LatestPicture>();
    PreviewCamera camera(inbox, latest);
    camera.setDevice(device);
    startCommandReader(inbox);

    auto applyShape = [&] { window->setFrame(placed(), cornerRadius(shape, placed())); };
    std::vector<std::uint8_t> shown;
    for (;;) {
        pollfd fds[2] = {{wakePipe[0], POLLIN, 0}, {window->connectionFd(), POLLIN, 0}};
        // Waits without a time limit. After an interrupting signal the pass goes on with both
        // revents still 0; any other failure leaves the loop for the shutdown at the end.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[0].revents & POLLIN) {
            char drain[256];
            // Drained before the inbox and the picture are looked at, so anything posted later
            // leaves a byte for the next pass. Bytes beyond these 256 make the next poll return at
            // once.
            [[maybe_unused]] const auto got = ::read(wakePipe[0], drain, sizeof drain);
        }
        // Commands first: a quit or the end of input never waits behind a draw.
        std::deque<std::optional<PreviewCommand>> commands;
        {
            std::lock_guard lock(inbox->mutex);
            // Taken in one swap, so the commands run without the lock and the reader can go on
            // posting.
            commands.swap(inbox->commands);
        }
        for (const auto& command : commands) {
            if (!command || command->word == "quit") {
                camera.stop();
                window->hide();
                window.reset();
                // Ends without running static destructors, as the detached reader may still be
                // blocked in read().
                std::_Exit(0);
            }
            if (command->word == "reposition") {
                // A malformed rectangle is ignored and the window stays where it is.
                if (const auto next = parseRectArg(command->argument)) {
                    frame = *next;
                    applyShape();
                }
            } else if (command->word == "device") {
                camera.setDevice(command->argument.empty() ? std::nullopt : std::optional(command->argument));
            } else if (command->word == "shape") {
                shape = resolvedPreviewShape(command->argument);
                applyShape();
            }
        }

        window->processEvents();
        if (!window->isConnected()) {
            // The X server went away: nothing can be shown any more.
            camera.stop();
            writeAll(STDERR_FILENO, "webcam-preview: lost the connection to the X display\n");
            std::_Exit(1);
        }

        int width = 0, height = 0;
        {
            std::lock_guard lock(latest->mutex);
            if (latest->fresh) {
                // Swapping hands over the pixels without a copy and gives the camera the previous
                // buffer to fill. Drawing then happens outside the lock, so it does not hold up
                // the next frame.
                shown.swap(latest->pixels);
                width = latest->width;
                height = latest->height;
                latest->fresh = false;
            }
        }
        // A width of 0 means no new picture came in this pass. The row length is four bytes for
        // each BGRA pixel, without padding.
        if (width > 0) window->showPicture(shown.data(), width, height, width * 4);
    }
    camera.stop();
    std::_Exit(0);
}

} // namespace brimlark::recorder
