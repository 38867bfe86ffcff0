/*
 * Reads one movie on a background thread and hands its pictures to a consumer through a bounded
 * queue, while sound goes straight to a callback on that same thread. Callers and the reading
 * thread meet in one mutex-guarded state: a seek leaves its target there, empties the queue and
 * raises the generation, and the thread carries the seek out before it reads on. Times are shifted
 * from the file's clock to the movie's on the way out, and shifted back for seeks. A separate
 * scaler, which shares nothing with the decoder, turns a picture into BGRA at the size asked for.
 */
#include "PlaybackDecoder.h"

#include "FFmpeg.h"
#include "MediaError.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace brimlark::platform {

struct PlaybackDecoder::Impl {
    SoundHandler onSound;
    std::unique_ptr<MovieReader> reader;
    bool pictures = false;
    bool sound = false;
    double duration = 0;
    double soundStart = 0;
    double soundEnd = 0;
    // The movie's time line starts here on the file's clock: the reader reads the file's stamps, the
    // player is handed times of the movie.
    double firstInstant = 0;

    // Guards the fields below it except the thread. The plain values above are set in the
    // constructor before the thread starts and don't change afterwards, so they are read without
    // the lock.
    mutable std::mutex mutex;
    // Serves both directions, a consumer waiting for a frame and the reading thread waiting for
    // room or a seek, hence notify_all everywhere.
    std::condition_variable changed;
    std::deque<PlaybackFrame> frames;     // of `generation`
    // Holds one target only: a second seek made before the thread wakes replaces the first, which
    // is then never carried out.
    std::optional<double> pendingSeek;
    std::uint64_t generation = 0;         // the latest seek asked for
    bool ended = false;                   // everything of `generation` was read
    bool interrupted = false;
    bool stopping = false;
    std::thread thread;

    // The reading thread: samples from the reader to the frame queue and the sound handler.
    void run() {
        // The generation of the seek last carried out, which can lag behind `generation`. It
        // belongs to this thread, so sound can be stamped with it after the lock is released.
        std::uint64_t reading = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                if (stopping) return;
                if (pendingSeek) {
                    const double target = *pendingSeek;
                    pendingSeek.reset();
                    reading = generation;
                    ended = false;
                    // Seeking in the file may take long, so callers must not be held up by the
                    // lock. The loop then starts over, in case another seek came meanwhile.
                    lock.unlock();
                    // The reader counts whole nanoseconds, cutting off the rest: half a nanosecond
                    // more makes that rounding, so a frame's own time (47 / 30 s) shows that frame,
                    // not the one before it.
                    reader->seek(target + firstInstant + 0.5e-9);
                    continue;
                }
            }
            std::optional<MovieSample> sample = reader->next();
            std::unique_lock lock(mutex);
            if (stopping) return;
            if (pendingSeek) continue;  // read before the seek
            if (!sample) {
                ended = true;
                changed.notify_all();
                // The thread outlives the end of the movie, so that a later seek can start reading
                // again.
                changed.wait(lock, [&] { return stopping || pendingSeek.has_value(); });
                continue;
            }
            if (sample->kind == MovieSample::Kind::audio) {
                // The handler runs without the lock, so it may call seek() or generation() itself.
                // A seek can slip in here, which is why the sound carries `reading` and not the
                // latest generation.
                lock.unlock();
                // With a first instant of 0.5 s, a stamp of 2500000000 ns becomes 2000000000.
                if (sample->audio.ptsNanoseconds) *sample->audio.ptsNanoseconds -= std::llround(firstInstant * 1e9);
                if (onSound) onSound(sample->audio, reading);
                continue;
            }
            if (sample->kind != MovieSample::Kind::video) continue;
            // A full queue halts the whole thread, so sound that follows this picture in the
            // reader also waits until next() takes a frame.
            changed.wait(lock, [&] { return stopping || pendingSeek || frames.size() < kFrameQueueDepth; });
            if (stopping || pendingSeek) continue;
            const double seconds = double(sample->video.ptsNanoseconds) / 1e9 - firstInstant;
            frames.push_back({std::move(sample->video), seconds, double(sample->durationNanoseconds) / 1e9});
            changed.notify_all();
        }
    }
};

PlaybackDecoder::PlaybackDecoder(Settings settings, SoundHandler onSound) : impl_(std::make_unique<Impl>()) {
    Impl& d = *impl_;
    d.onSound = std::move(onSound);
    const MovieFacts facts = probeMovie(settings.path);
    d.pictures = settings.pictures && !facts.videoTracks.empty();
    d.sound = settings.sound && facts.audioTrackCount > 0;
    if (!d.pictures && !d.sound) throw mediaError(mediaUnreadable, "The movie has neither pictures nor sound.");
    d.duration = facts.durationSeconds.value_or(0);
    d.firstInstant = facts.firstInstantSeconds;
    // soundEnd stays 0 when the track has no known duration.
    if (const AudioTrackFacts* sound = d.sound ? facts.sound() : nullptr) {
        d.soundStart = sound->startSeconds;
        if (sound->durationSeconds) d.soundEnd = sound->startSeconds + *sound->durationSeconds;
    }
    MovieReaderSettings read;
    read.path = settings.path;
    if (d.pictures) read.video = PixelFormat::i420;
    read.upright = true;
    if (d.sound) read.audio = settings.sound;
    // The reader's own hand-over stays short: the frame queue is where pictures wait.
    read.queueDepth = 4;
    d.reader = std::make_unique<MovieReader>(read);
    // Started last: the thread uses the reader and the fields set above, and an exception thrown
    // before this point leaves no thread to join.
    d.thread = std::thread([&d] { d.run(); });
}

PlaybackDecoder::~PlaybackDecoder() {
    Impl& d = *impl_;
    {
        std::lock_guard g(d.mutex);
        d.stopping = true;
        d.frames.clear();
        d.changed.notify_all();
    }
    // The thread looks at `stopping` only between calls to the reader, so the reader is cancelled
    // too, before the join.
    d.reader->cancel();
    if (d.thread.joinable()) d.thread.join();
}

bool PlaybackDecoder::hasPictures() const { return impl_->pictures; }
bool PlaybackDecoder::hasSound() const { return impl_->sound; }
int PlaybackDecoder::width() const {
    const auto& track = impl_->reader->videoTrack();
    return impl_->pictures && track ? track->uprightWidth() : 0;
}
int PlaybackDecoder::height() const {
    const auto& track = impl_->reader->videoTrack();
    return impl_->pictures && track ? track->uprightHeight() : 0;
}
double PlaybackDecoder::durationSeconds() const { return impl_->duration; }
double PlaybackDecoder::soundStartSeconds() const { return impl_->soundStart; }
double PlaybackDecoder::soundEndSeconds() const { return impl_->soundEnd; }
double PlaybackDecoder::firstInstantSeconds() const { return impl_->firstInstant; }

std::uint64_t PlaybackDecoder::seek(double seconds) {
    Impl& d = *impl_;
    std::lock_guard g(d.mutex);
    // NaN, infinite and negative targets become 0; there is no upper limit here.
    d.pendingSeek = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
    d.frames.clear();
    d.ended = false;
    ++d.generation;
    d.changed.notify_all();
    return d.generation;
}

std::uint64_t PlaybackDecoder::generation() const {
    std::lock_guard g(impl_->mutex);
    return impl_->generation;
}

PlaybackDecoder::Take PlaybackDecoder::next(PlaybackFrame& frame) {
    Impl& d = *impl_;
    std::unique_lock lock(d.mutex);
    // Frames still queued are handed out before the end is reported, and the end is reported again
    // on each call until a seek.
    d.changed.wait(lock, [&] { return d.stopping || d.interrupted || !d.frames.empty() || (d.ended && !d.pendingSeek); });
    if (d.interrupted || d.stopping) {
        // An interrupt goes before waiting frames and is used up by one call. Made while nobody
        // waits, it is kept for the following call.
        d.interrupted = false;
        return Take::interrupted;
    }
    if (d.frames.empty()) return Take::end;
    frame = std::move(d.frames.front());
    d.frames.pop_front();
    d.changed.notify_all();
    return Take::frame;
}

std::size_t PlaybackDecoder::framesWaiting() const {
    std::lock_guard g(impl_->mutex);
    return impl_->frames.size();
}

bool PlaybackDecoder::readToEnd() const {
    std::lock_guard g(impl_->mutex);
    // Can be true while frames still wait in the queue.
    return impl_->ended && !impl_->pendingSeek;
}

void PlaybackDecoder::interrupt() {
    std::lock_guard g(impl_->mutex);
    impl_->interrupted = true;
    impl_->changed.notify_all();
}

std::optional<Error> PlaybackDecoder::error() const { return impl_->reader->error(); }

// --- pictures for the screen ----------------------------------------------------------------------

struct PictureScaler::Impl {
    ffmpeg::ScalerPtr scaler;
};

PictureScaler::PictureScaler() : impl_(std::make_unique<Impl>()) {}
PictureScaler::~PictureScaler() = default;

bool PictureScaler::scale(const VideoFrame& picture, int width, int height, std::uint8_t* bgra, int stride) {
    if (picture.width <= 0 || picture.height <= 0 || width <= 0 || height <= 0 || !picture.pixels) return false;
    const bool planar = picture.format == PixelFormat::i420;
    if (!planar && picture.format != PixelFormat::bgra) return false;
    // sws_getCachedContext reuses the context when sizes and formats match, and otherwise frees it
    // and makes a new one. Ownership is therefore released first and the result stored again, null
    // included.
    SwsContext* scaler = sws_getCachedContext(impl_->scaler.release(), picture.width, picture.height,
                                              planar ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGRA, width, height,
                                              AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    impl_->scaler.reset(scaler);
    if (!scaler) return false;
    if (planar) {
        // The reader's 4:2:0 is limited range and owned by its decoded AVFrame, which names the
        // file's matrix: BT.709 for ours, BT.601 when it says nothing (as the reader's own BGRA).
        const auto* decoded = static_cast<const AVFrame*>(picture.owner.get());
        const int space = decoded && decoded->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
        // Set on every call, since a reused context may still hold the previous picture's matrix.
        // The source is limited range (0), the output full range (1); brightness 0 and 1 << 16,
        // which is 1.0 in 16.16 fixed point, leave the picture's levels, contrast and saturation
        // unadjusted.
        sws_setColorspaceDetails(scaler, sws_getCoefficients(space), 0, sws_getCoefficients(space), 1, 0, 1 << 16,
                                 1 << 16);
        const std::uint8_t* planes[3] = {picture.pixels, picture.chroma[0], picture.chroma[1]};
        const int strides[3] = {picture.stride, picture.chromaStride, picture.chromaStride};
        sws_scale(scaler, planes, strides, 0, picture.height, &bgra, &stride);
    } else {
        const std::uint8_t* planes[1] = {picture.pixels};
        const int strides[1] = {picture.stride};
        sws_scale(scaler, planes, strides, 0, picture.height, &bgra, &stride);
    }
    return true;
}

} // namespace brimlark::platform
