#pragma once
// A camera's frames written as a QuickTime movie (H.264, video only) by the
// media engine's movie writer. Frames come in on the camera's thread, are
// copied as they are (BGRA or YUYV) and converted and encoded on the writer's
// threads; when the encoder falls behind, frames are dropped and counted rather
// than holding up the camera. Each frame keeps its capture stamp. The file is
// created at the first frame, at that frame's size made even, so a camera that
// never delivered leaves no file.

#include "platform/camera/Camera.h"
#include "platform/foundation/Time.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brimlark {

class WebcamMovieWriter {
public:
    // `stoppedByItself` runs once, on the camera's thread, when writing fails
    // before finish(); the file then holds what was written, closed.
    WebcamMovieWriter(std::string path, std::function<void()> stoppedByItself);
    ~WebcamMovieWriter();
    WebcamMovieWriter(const WebcamMovieWriter&) = delete;
    WebcamMovieWriter& operator=(const WebcamMovieWriter&) = delete;

    // The camera's thread. Ignored once finishing or failed.
    void append(const platform::CameraFrame& frame);

    // Blocks until the movie is closed; the error that stopped it, if any.
    std::optional<std::string> finish();

    // When the first frame was captured, on the wall clock; none before it.
    std::optional<Date> startWallClock() const;
    std::int64_t framesWritten() const;
    std::int64_t framesDropped() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace brimlark
