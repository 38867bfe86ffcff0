#pragma once
// The movie writer's encoder stages. Each turns its input into compressed
// packets and hands them to a packet sink (the muxer's queue); none owns a
// thread or a queue of its own, so the writer decides where each runs and what
// happens when a queue is full. Not for use outside platform/media.

#include "FFmpeg.h"
#include "MediaTypes.h"
#include "MovieWriter.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace brimlark::platform {

using PacketSink = std::function<void(ffmpeg::PacketPtr)>;

struct VideoEncoderSettings {
    int width = 0;  // even
    int height = 0;
    int frameRate = 30;
    std::int64_t bitRate = 0;
    std::optional<int> constantQuality;  // x264's CRF; replaces the bit rate
    VideoProfile profile = VideoProfile::high;
    int keyFrameInterval = 0;  // frames; 0: two seconds
    int maxBFrames = 0;
    VideoTiming timing = VideoTiming::frameGrid;
    int timeBaseDenominator = 90000;  // own stamps' clock
    std::optional<std::int64_t> endNanoseconds;  // own stamps: where the last picture stops showing
    int rotationDegrees = 0;          // clockwise, written as the track's display matrix
    VideoColorTags color = VideoColorTags::bt709();  // declared; RGB pictures converted with its matrix
    // A live file must play after a kill, so the encoder holds few frames (a short look-ahead).
    bool live = true;
};

// Pictures (any PixelFormat) to H.264, limited range, tagged with the settings' colours. Throws brimlark::Error.
class VideoEncoder {
public:
    VideoEncoder(const VideoEncoderSettings& settings, AVFormatContext* output);

    // On the frame grid the movie runs at a constant frame rate: time stamps count
    // frames (1/frameRate s), frame n being shown n/frameRate s after the session
    // start. With own stamps they count 1/timeBaseDenominator s.
    AVRational timeBase() const;
    // The time stamp of a picture taken at `ptsNanoseconds`: on the grid, the nearest grid point.
    std::int64_t timeStamp(std::int64_t ptsNanoseconds, std::int64_t sessionStartNanoseconds) const;
    // Converts `frame` (releasing its pixels as soon as they are read) and encodes it
    // at `pts`. On the grid, slots skipped since the previous picture (a dropped tick)
    // repeat that picture, a gap of more than half a second is held by that picture
    // (encoded once more, in the slot before this one), and a picture for a slot
    // already filled is left out; with
    // own stamps a stamp not after the previous one is moved just past it. With
    // `holdGap` (the caller fell behind the capture) any gap is held as a long one
    // is, so catching up costs two pictures, not one per missed slot. Returns how
    // many pictures went to the encoder.
    int encode(VideoFrame frame, std::int64_t pts, const PacketSink& sink, bool holdGap = false);
    // How many slots encoding a picture at `pts` would fill by repeating the previous one: on
    // the grid, those skipped since it when the gap is short enough to fill; else none.
    std::int64_t repeatsBefore(std::int64_t pts) const;
    // On the grid: the last picture lasts until the first grid point at or after
    // `endNanoseconds`, the slots up to it filled as a gap before a new picture would
    // be. Returns how many pictures went to the encoder; with own stamps, none.
    int holdTo(std::int64_t endNanoseconds, std::int64_t sessionStartNanoseconds, const PacketSink& sink);
    // Drains the encoder; with own stamps and an end in the settings, the track then lasts to it.
    void flush(const PacketSink& sink);
    // Where the picture ends, in timeBase(): one frame (of the nominal rate) after the
    // last, or where the settings end it when that is after the last's start (0 without frames).
    std::int64_t endTimeStamp() const;
    // Where the picture of a movie that ends at `endNanoseconds` ends, in timeBase(): the
    // first time stamp at or after that instant.
    std::int64_t endTimeStamp(std::int64_t endNanoseconds, std::int64_t sessionStartNanoseconds) const;

private:
    // Fills the slots from the last picture's to `pts` (not included) with that picture
    // (or, for a long gap or with `hold`, only the slot before `pts`).
    int repeatUntil(std::int64_t pts, const PacketSink& sink, bool hold = false);
    void convert(const VideoFrame& frame);
    // A 4:2:0 picture of the movie's size with an owner as a frame over its own planes; none otherwise.
    ffmpeg::FramePtr sharedPicture(const VideoFrame& frame) const;
    // With own stamps ending where the settings say: `sink` one packet late, the last one kept in
    // heldBack_ for flush() to end the track with. Otherwise `sink` itself.
    PacketSink holdingLastBack(const PacketSink& sink);

    VideoEncoderSettings settings_;
    ffmpeg::CodecPtr codec_;
    AVStream* stream_ = nullptr;
    ffmpeg::FramePtr picture_;
    ffmpeg::ScalerPtr scaler_;
    std::int64_t lastPts_ = -1;
    ffmpeg::PacketPtr heldBack_;                // the latest packet, not yet handed on
    std::optional<std::int64_t> showingLead_;  // the first packet's showing less its decoding time, stream ticks
};

// One AAC audio track (48 kHz stereo at 192 kbit/s unless told otherwise). Buffers
// are laid out on the movie's sample timeline (sample n plays n/rate s after the
// session start) by counting samples, held to their time stamps. The codec's
// priming fills the first samples of the timeline, so packets start at 0, as the
// picture does.
class AudioEncoder {
public:
    // As many as the reader hands on: a 7.1 movie's sound re-encoded keeps its channels.
    static constexpr int kMaxChannels = 8;

    // `leadIn`: the track's timeline starts at 0 exactly, the encoder's priming covering the
    // packet's worth of samples placed before it, which the movie's edit list leaves out (see
    // MovieWriterSettings::audioLeadIn); else it starts after the priming.
    AudioEncoder(AVFormatContext* output, const AudioTrackFormat& format, bool leadIn = false);
    int sampleRate() const { return format_.sampleRate; }

    // Places `buffer` on the timeline (a buffer in a format we cannot read is skipped).
    void append(const AudioBuffer& buffer, std::int64_t sessionStartNanoseconds);
    // The track ends at `endSample` at the latest: nothing is laid out past it from now
    // on, and what lies past it and is not encoded yet is left out.
    void limitTo(std::int64_t endSample);
    // Fills the track with silence up to `endSample` (a track lasts as long as the picture).
    void padTo(std::int64_t endSample);
    // Encodes whole codec frames of what is laid out; `flush` encodes the rest
    // too and drains the encoder.
    void encode(const PacketSink& sink, bool flush);
    // Samples laid out so far, the priming included.
    std::int64_t samplesWritten() const { return nextSample_; }
    // Appends samples (interleaved, the track's channels) right after what is laid out, with no
    // time stamp to place them: for a track made from others' samples (AudioMixEncoder).
    void appendFollowing(const float* interleaved, std::int64_t count);

    // Called with each run of samples as it goes to the encoder (its timeline position, one
    // plane per channel, the count), in order: what the track holds, before compression.
    using SampleTap = std::function<void(std::int64_t position, const float* const* planes, int count)>;
    void tap(SampleTap tap) { tap_ = std::move(tap); }
    AVStream* stream() const { return stream_; }

private:
    void appendSamples(const float* interleaved, std::int64_t count);
    void trimToLimit();
    // Where timeline position `position` is in pending_ (owed silence not counted).
    size_t pendingIndex(std::int64_t position) const;
    // Turns `count` samples of the owed silence into pending samples.
    void layOutSilence(std::int64_t count);
    int frameSize() const;
    // Encodes the first `ready` pending samples in whole codec frames (and, with `rest`,
    // what is left of them), drops them from pending_; returns how many went.
    size_t encodeFrames(size_t ready, bool rest, const PacketSink& sink);

    AudioTrackFormat format_;
    ffmpeg::CodecPtr codec_;
    AVStream* stream_ = nullptr;
    ffmpeg::FramePtr frame_;
    std::vector<float> pending_[kMaxChannels];  // samples laid out, not yet encoded (format_.channels used)
    std::int64_t nextSample_ = 0;            // timeline position just after `pending_` (and owed silence)
    std::int64_t encodedSamples_ = 0;        // timeline position of pending_[0]
    std::optional<std::int64_t> firstKept_;  // with a lead-in: packets stamped before this are dropped
    // Silence laid out but not in pending_ yet: `silenceOwed_` samples at `silenceAt_`,
    // before the pending samples that follow that position.
    std::int64_t silenceAt_ = 0;
    std::int64_t silenceOwed_ = 0;
    bool started_ = false;
    double averageDrift_ = 0;                // samples: time stamps minus sample count, smoothed
    std::int64_t lastDrift_ = 0;             // samples: the previous buffer's drift, as laid out
    // A jump of the drift that may be a gap (decided once it has lasted).
    struct Gap {
        std::int64_t start;        // timeline position where it jumped
        std::int64_t driftBefore;  // the drift before the jump
        std::int64_t length;       // the least the drift has stayed above driftBefore since
    };
    std::optional<Gap> gap_;
    std::optional<std::int64_t> limit_;  // limitTo's
    SampleTap tap_;
    // The layout's thresholds in samples at this track's rate (see EncoderStages.cpp).
    std::int64_t resyncSamples_, gapConfirmSamples_, quietResyncSamples_, forcedResyncSamples_;
};

// Lowers the calling thread's scheduling priority to the encoders' (a nice value
// above the process's), so capture threads win a busy core. For encoding threads.
void lowerThisThreadsPriority() noexcept;

// Sends one frame (nullptr: the flush) to `codec` and every packet that comes
// out, in `stream`'s time base, to `sink`. Throws brimlark::Error.
void encodeFrame(AVCodecContext* codec, AVStream* stream, const AVFrame* frame, const PacketSink& sink);

} // namespace brimlark::platform
