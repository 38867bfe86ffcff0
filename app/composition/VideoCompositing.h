#pragma once
// What a custom frame compositor is handed by our playback and export engine:
// per output frame, the instruction in force, the source tracks' frames at that
// time and a way to get an output buffer; the compositor finishes each request
// exactly once, with a frame or an error.

#include "platform/foundation/Error.h"
#include "platform/media/MediaTypes.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace brimlark {

using TrackID = std::int32_t;
// No track: the engine's invalid track ID.
inline constexpr TrackID kInvalidTrackID = 0;

struct MediaTimeRange {
    double startSeconds = 0;
    double durationSeconds = 0;
    bool operator==(const MediaTimeRange&) const = default;
};

// Base of the instructions a composition carries; compositors check which
// kind they were given.
class VideoCompositionInstruction {
public:
    virtual ~VideoCompositionInstruction() = default;
};

struct VideoCompositionRequest {
    std::shared_ptr<const VideoCompositionInstruction> instruction;
    // The frames of the tracks that have one at this time.
    std::map<TrackID, QImage> sourceFrames;
    // The render context's next output buffer; none when it has none to give.
    std::function<std::optional<QImage>()> newPixelBuffer;
    std::function<void(std::variant<QImage, Error>)> finish;

    const QImage* sourceFrame(TrackID track) const {
        const auto it = sourceFrames.find(track);
        return it == sourceFrames.end() ? nullptr : &it->second;
    }
};

// Draws one output frame from the source frames of a request; the framed
// recordings' compositor is one. Requests may be answered on another thread.
class VideoCompositor {
public:
    virtual ~VideoCompositor() = default;
    virtual void startRequest(VideoCompositionRequest request) = 0;
};

// Draws the same output frames as a compositor, but from the tracks' decoded
// 4:2:0 pictures into a 4:2:0 frame, with no round trip through RGB: what an
// export encodes. Used on one thread, one frame after another, so it may keep
// what stays the same from frame to frame.
class PictureCompositor {
public:
    virtual ~PictureCompositor() = default;
    // The frame at this time from the pictures of the tracks that show one, by
    // track. Throws brimlark::Error.
    virtual platform::VideoFrame compose(const VideoCompositionInstruction& instruction,
                                         const std::map<TrackID, const platform::VideoFrame*>& pictures) = 0;
};

} // namespace brimlark
