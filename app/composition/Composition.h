#pragma once
// What an export or a player renders, described before anything is decoded.
//
// A `Composition` is a timeline of tracks, each a list of segments: a range of
// one track of a movie file placed at an insert time. A `VideoComposition` says
// how the picture is made from the composition's video tracks: the render
// size, the frame duration and the instructions (a transform per layer, or a
// custom compositor such as the framed recordings' one), plus a filter run on
// every finished frame.
//
// Plain values: building one opens no file. Times are rational (value /
// timescale) so that placements such as 1.25 s = 750/600 stay exact.

#include "Layer.h"
#include "VideoCompositing.h"
#include "platform/foundation/Geometry.h"
#include "platform/media/MediaTypes.h"
#include "platform/media/MovieProbe.h"

#include <QImage>
#include <QTransform>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brimlark {

using platform::MediaTime;

// The timescale of composition times made from seconds.
inline constexpr std::int32_t kCompositionTimescale = 600;

// `seconds` at `timescale`, rounded to the nearest tick; none when it is not
// finite or does not fit.
std::optional<MediaTime> mediaTime(double seconds, std::int32_t timescale = kCompositionTimescale);

// What a movie says of itself; none when it cannot be read or is no movie
// we can play.
std::optional<platform::MovieFacts> probePlayableMovie(const std::filesystem::path& path);

enum class MediaKind { video, audio };

struct CompositionSegment {
    std::filesystem::path file;
    int sourceTrack = 0;     // the file's n-th track of the track's kind, from 0
    MediaTime sourceStart;   // where in the source the range begins, on the file's own clock
    MediaTime duration;      // how much of it
    MediaTime insertTime;    // where on the composition's timeline it begins

    double endSeconds() const { return insertTime.seconds() + duration.seconds(); }
    bool operator==(const CompositionSegment&) const = default;
};

// A movie's first `durationSeconds` from its first instant (`facts` are the file's), placed at 0: what
// a composition of the whole movie shows, on the time line the player and the trim count on, whatever
// the file's clock reads at its start. Times at `timescale`; none for a duration that is not above 0
// or a time that does not fit.
std::optional<CompositionSegment> wholeMovieSegment(const std::filesystem::path& file, const platform::MovieFacts& facts,
                                                    double durationSeconds,
                                                    std::int32_t timescale = kCompositionTimescale);

struct CompositionTrack {
    TrackID id = kInvalidTrackID;
    MediaKind kind = MediaKind::video;
    std::vector<CompositionSegment> segments;  // in the order inserted
    // The preferred transform: clockwise degrees (0, 90, 180, 270) a player turns
    // the pictures by to show them upright.
    int preferredRotation = 0;

    double endSeconds() const;
    // The segment showing composition time `seconds`, if any.
    const CompositionSegment* segmentAt(double seconds) const;
};

class Composition {
public:
    // A new empty track; IDs count from 1 and are never reused.
    TrackID addTrack(MediaKind kind);
    // Places a range of a source track on a track. False for an unknown track,
    // an empty or negative duration, or a negative source start or insert time.
    bool insert(TrackID track, CompositionSegment segment);
    void removeTrack(TrackID track);
    void setPreferredRotation(TrackID track, int clockwiseDegrees);

    const std::vector<CompositionTrack>& tracks() const { return tracks_; }
    const CompositionTrack* track(TrackID id) const;
    std::vector<const CompositionTrack*> tracks(MediaKind kind) const;
    // The end of the latest segment; 0 when empty.
    double durationSeconds() const;

private:
    std::vector<CompositionTrack> tracks_;
    TrackID nextID_ = 1;
};

// One layer of a layer instruction: a track's upright picture drawn through a
// transform (top-left origin, y downwards, output pixels).
struct LayerInstruction {
    TrackID track = kInvalidTrackID;
    QTransform transform;
};

// The instruction of compositions drawn without a custom compositor: the
// layers in order, bottom first, over black.
class LayerCompositionInstruction final : public VideoCompositionInstruction {
public:
    LayerCompositionInstruction(MediaTimeRange timeRange, std::vector<LayerInstruction> layers)
        : timeRange(timeRange), layers(std::move(layers)) {}
    const MediaTimeRange timeRange;
    const std::vector<LayerInstruction> layers;
};

struct VideoComposition {
    Size renderSize;
    MediaTime frameDuration{20, kCompositionTimescale};  // at timescale 600
    // In time order; the one whose range holds a frame's time draws it.
    std::vector<std::shared_ptr<const VideoCompositionInstruction>> instructions;
    // Makes the compositor that answers every frame's request; none: the layer
    // instructions draw.
    std::function<std::unique_ptr<VideoCompositor>()> makeCompositor;
    // A layer tree (frame layers, captions) painted over each composed frame,
    // which its video layers show; the render size is the tree's root frame.
    std::shared_ptr<const Layer> overlay;
    // Run on each finished frame (premultiplied ARGB, the overlay painted) with
    // its composition time.
    std::function<void(QImage& frame, double seconds)> frameFilter;
    // Makes every frame from the first video track's decoded 4:2:0 picture at
    // that time (the auto zoom). When set, that track is decoded as 4:2:0
    // (upright), no instruction or compositor draws, `frameFilter` is not run,
    // and the frames stay 4:2:0 up to the encoder: no round trip through RGB.
    // Returns its input to leave a picture as it is. Called on the renderer's
    // own thread, so it must only read what it captured.
    std::function<platform::VideoFrame(const platform::VideoFrame& picture, double seconds)> pictureFilter;
    // The frames made from 4:2:0 pictures (PictureCompositor), for a renderer
    // asked for 4:2:0 frames (an export) when no frame filter draws on them:
    // given this video composition, it makes a compositor that draws the whole
    // frame, the instructions and the overlay, or none when it cannot (and the
    // frames are then drawn in RGB). With one, every track is decoded as 4:2:0
    // (upright) and it draws instead of `makeCompositor`, the layer
    // instructions and the overlay. Players keep those.
    std::function<std::unique_ptr<PictureCompositor>(const VideoComposition&)> makePictureCompositor;

    // A frame duration carried to timescale 600 (1/30 s → 20/600), at least one
    // tick; 1/30 s for one that is not above zero.
    static MediaTime frameDurationAt600(MediaTime duration);
    double framesPerSecond() const;
};

// A video composition that draws one track's upright picture through
// `transform` at `renderSize`, 30 frames a second, over [0, duration): what a
// layer tree (captions, a frame) is laid over when nothing else reshapes the
// picture.
VideoComposition makePassthroughVideoComposition(TrackID track, Size renderSize, const QTransform& transform,
                                                 double durationSeconds);

} // namespace brimlark
