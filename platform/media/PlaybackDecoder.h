#pragma once
// The player's decoding: one movie reader on a thread of its own, its pictures
// handed to the player through a queue of at most 8 frames (as the decoder
// made them, 4:2:0 without a copy, upright), its sound to a handler as it comes.
// Seeks are exact: decoding starts at the key frame before the target and the
// first frame handed over is the one shown at the target.
//
// A seek may come from any thread at any moment; what was read before it is
// dropped, and sound handed over is stamped with the seek's generation so the
// player can drop what it still gets of the old one.

#include "MovieReader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brimlark::platform {

struct PlaybackFrame {
    VideoFrame picture;    // i420 or BGRA, upright
    double seconds = 0;    // its time in the movie
    double duration = 0;   // how long it is shown (0 when unknown)
};

class PlaybackDecoder {
public:
    static constexpr std::size_t kFrameQueueDepth = 8;

    struct Settings {
        std::filesystem::path path;
        // False: only the sound is read (a composition draws the pictures itself).
        bool pictures = true;
        // Decoded sound of the first audio track; none: the sound is not read.
        std::optional<AudioOutputFormat> sound;
    };
    // On the decoding thread, in order; `generation` is that of the seek it follows.
    using SoundHandler = std::function<void(const AudioBuffer& sound, std::uint64_t generation)>;

    // Opens the movie and starts decoding from 0. Throws brimlark::Error as MovieReader
    // does, and mediaUnreadable for a movie with neither pictures nor sound.
    PlaybackDecoder(Settings settings, SoundHandler onSound);
    ~PlaybackDecoder();
    PlaybackDecoder(const PlaybackDecoder&) = delete;
    PlaybackDecoder& operator=(const PlaybackDecoder&) = delete;

    bool hasPictures() const;
    bool hasSound() const;
    // The upright size (0 × 0 without pictures).
    int width() const;
    int height() const;
    // The longer of the tracks; 0 when the file does not tell.
    double durationSeconds() const;
    // Where the sound track begins and ends on the movie's time line (the times handed out); its end
    // is 0 when the file does not tell.
    double soundStartSeconds() const;
    double soundEndSeconds() const;
    // Where the movie's time line begins on the file's own clock: a time t handed out is
    // t + firstInstantSeconds() in the file's stamps.
    double firstInstantSeconds() const;

    // Any thread. Returns the new generation.
    std::uint64_t seek(double seconds);
    std::uint64_t generation() const;

    enum class Take { frame, end, interrupted };
    // The next frame since the last seek; waits for it. `end` once the movie (or
    // what decodes of it) is over; `interrupted` by seek() or interrupt().
    Take next(PlaybackFrame& frame);
    // Frames decoded and waiting to be taken, and whether everything since the seek was read.
    std::size_t framesWaiting() const;
    bool readToEnd() const;
    // Wakes a waiting next(), which returns `interrupted`.
    void interrupt();
    // Why reading stopped early, when it did.
    std::optional<Error> error() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Turns a decoded picture into BGRA of any size in one pass (colour conversion and
// scaling together), for the screen. Not thread-safe: one per drawing thread.
class PictureScaler {
public:
    PictureScaler();
    ~PictureScaler();
    // False for a picture or size that cannot be drawn.
    bool scale(const VideoFrame& picture, int width, int height, std::uint8_t* bgra, int stride);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace brimlark::platform
