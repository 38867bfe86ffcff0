#include "MovieWriter.h"

#include "EncoderStages.h"
#include "LibraryLogs.h"
#include "MediaError.h"
#include "Muxer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace brimlark::platform {

namespace {

// Audio buffers (about 10 ms each) waiting for their encoder per track.
constexpr std::size_t kAudioQueueDepth = 64;
// Packets waiting for the muxer: about two seconds of a 30 fps recording with
// two audio tracks. The encoders wait when it is full, so a stalled disk fills
// the input queues and costs frames (live) or time (export), never memory.
constexpr std::size_t kPacketQueueDepth = 256;

} // namespace

struct MovieWriter::Impl {
    MovieWriterSettings settings;

    mutable std::mutex stateMutex;
    MovieWriterStatus status = MovieWriterStatus::unknown;
    std::optional<Error> error;
    std::int64_t videoFramesEncoded = 0;
    std::int64_t audioSamplesWritten[2] = {0, 0};
    bool finishing = false;
    std::function<void()> completion;

    std::unique_ptr<FragmentedMovieMuxer> muxer;
    std::unique_ptr<VideoEncoder> video;
    std::unique_ptr<AudioEncoder> audio[2];
    std::atomic<std::int64_t> sessionStart{0};

    // Stage inputs.
    std::unique_ptr<BoundedQueue<VideoFrame>> videoInput;
    std::unique_ptr<BoundedQueue<AudioBuffer>> audioInput[2];
    BoundedQueue<ffmpeg::PacketPtr> packets{kPacketQueueDepth, QueueFullPolicy::wait};
    PacketSink toMuxer = [this](ffmpeg::PacketPtr packet) { packets.push(std::move(packet)); };

    // Where the picture ends (video time base), once the video encoder has its last frame;
    // the audio tracks are padded to it.
    std::mutex videoEndMutex;
    std::condition_variable videoEndChanged;
    std::optional<std::int64_t> videoEnd;

    std::atomic<int> encodersRunning{0};
    std::vector<std::thread> threads;

    bool stopped() const {
        std::lock_guard g(stateMutex);
        return status == MovieWriterStatus::failed || status == MovieWriterStatus::cancelled;
    }

    void fail(const Error& e) {
        std::lock_guard g(stateMutex);
        if (status == MovieWriterStatus::completed || status == MovieWriterStatus::cancelled) return;
        if (status != MovieWriterStatus::failed) error = e;
        status = MovieWriterStatus::failed;
    }

    // Runs a stage's step; a failure stops the writer, and the stage goes on
    // taking its input (so no producer waits for ever) without doing anything.
    template <class Step>
    void guarded(Step&& step) {
        if (stopped()) return;
        try {
            step();
        } catch (const Error& e) {
            fail(e);
        }
    }

    void closeInputs() {
        videoInput->close();
        for (int t = 0; t < settings.audioTrackCount; ++t) audioInput[t]->close();
    }

    void encoderEnded() {
        if (--encodersRunning == 0) packets.close();
    }

    void setVideoEnd(std::int64_t end) {
        std::lock_guard g(videoEndMutex);
        videoEnd = end;
        videoEndChanged.notify_all();
    }

    void videoLoop() {
        while (auto frame = videoInput->pop()) {
            guarded([&] {
                const std::int64_t pts = video->timeStamp(frame->ptsNanoseconds, sessionStart.load());
                const int pictures = video->encode(std::move(*frame), pts, toMuxer);
                std::lock_guard g(stateMutex);
                videoFramesEncoded += pictures;
            });
        }
        setVideoEnd(video->endTimeStamp());
        guarded([&] { video->flush(toMuxer); });
        encoderEnded();
    }

    void audioLoop(int track) {
        AudioEncoder& encoder = *audio[track];
        while (auto buffer = audioInput[track]->pop()) {
            guarded([&] {
                encoder.append(*buffer, sessionStart.load() - settings.audioDelayNanoseconds);
                encoder.encode(toMuxer, false);
            });
            std::lock_guard g(stateMutex);
            audioSamplesWritten[track] = encoder.samplesWritten();
        }
        // Every audio track lasts as long as the picture: a source that
        // delivered little or nothing still has its track, filled with silence.
        std::int64_t end;
        {
            std::unique_lock lock(videoEndMutex);
            videoEndChanged.wait(lock, [&] { return videoEnd.has_value(); });
            end = av_rescale_q(*videoEnd, video->timeBase(), {1, kAudioSampleRate});
        }
        guarded([&] {
            encoder.padTo(end);
            encoder.encode(toMuxer, true);
        });
        {
            std::lock_guard g(stateMutex);
            audioSamplesWritten[track] = encoder.samplesWritten();
        }
        encoderEnded();
    }

    void muxLoop() {
        while (auto packet = packets.pop()) guarded([&] { muxer->write(packet->get()); });
        finishFile();
    }

    // All encoders have drained: close the fragmented file, then make it a fast-start movie.
    void finishFile() {
        if (stopped()) {
            muxer->abandon();
        } else {
            guarded([&] { muxer->finish(); });
            // On failure the fragmented file stays: it plays, it just lacks the index up front.
            guarded([&] {
                remuxToFastStart(settings.path);
                std::lock_guard g(stateMutex);
                if (status == MovieWriterStatus::writing) status = MovieWriterStatus::completed;
            });
        }
        std::function<void()> done;
        {
            std::lock_guard g(stateMutex);
            done = std::move(completion);
        }
        // The completion may end the writer's owner, and with it this object: nothing after it.
        if (done) done();
    }
};

MovieWriter::MovieWriter(MovieWriterSettings settings) : impl_(std::make_unique<Impl>()) {
    quietMediaLibraryLogs();
    Impl& d = *impl_;
    d.settings = std::move(settings);
    const auto& s = d.settings;
    if (s.width < 8 || s.height < 8 || s.width % 2 || s.height % 2 || s.frameRate < 1 || s.audioTrackCount < 0 ||
        s.audioTrackCount > 2)
        throw mediaError(mediaInvalidSettings, "Could not configure video encoding for this recording size.");
    if (s.path.empty()) throw mediaError(mediaInvalidSettings, "No output path was given for the recording.");
    std::filesystem::path folder = std::filesystem::path(s.path).parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        throw mediaError(mediaInvalidSettings, "The folder for the recording does not exist: " + folder.string() + ".");
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        throw mediaError(mediaWriteFailed, "The folder for the recording is not writable: " + folder.string() + ".",
                         Error::fromErrno(errno, folder.string()));

    d.muxer = std::make_unique<FragmentedMovieMuxer>(s.path);
    d.video = std::make_unique<VideoEncoder>(
        VideoEncoderSettings{.width = s.width, .height = s.height, .frameRate = s.frameRate, .bitRate = s.videoBitRate},
        d.muxer->context());
    d.videoInput = std::make_unique<BoundedQueue<VideoFrame>>(std::max(1, s.videoQueueDepth), s.whenFull);
    for (int t = 0; t < s.audioTrackCount; ++t) {
        d.audio[t] = std::make_unique<AudioEncoder>(d.muxer->context());
        d.audioInput[t] = std::make_unique<BoundedQueue<AudioBuffer>>(kAudioQueueDepth, s.whenFull);
    }
}

MovieWriter::~MovieWriter() {
    cancelWriting();
    for (std::thread& t : impl_->threads) {
        // The last owner may let go inside the finish completion, on the muxer's own
        // thread, which has nothing left to do after it.
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
}

bool MovieWriter::startWriting() {
    Impl& d = *impl_;
    {
        std::lock_guard g(d.stateMutex);
        if (d.status != MovieWriterStatus::unknown) return d.status == MovieWriterStatus::writing;
    }
    try {
        d.muxer->start();
    } catch (const Error& e) {
        d.fail(e);
        return false;
    }
    {
        std::lock_guard g(d.stateMutex);
        d.status = MovieWriterStatus::writing;
    }
    d.encodersRunning = 1 + d.settings.audioTrackCount;
    d.threads.emplace_back([&d] {
        lowerThisThreadsPriority();
        d.videoLoop();
    });
    for (int t = 0; t < d.settings.audioTrackCount; ++t) d.threads.emplace_back([&d, t] { d.audioLoop(t); });
    d.threads.emplace_back([&d] { d.muxLoop(); });
    return true;
}

void MovieWriter::startSession(std::int64_t ptsNanoseconds) { impl_->sessionStart = ptsNanoseconds; }

namespace {
AppendResult appendResult(PushOutcome outcome) {
    switch (outcome) {
    case PushOutcome::queued: return AppendResult::appended;
    case PushOutcome::dropped: return AppendResult::dropped;
    case PushOutcome::closed: break;
    }
    return AppendResult::refused;
}
} // namespace

AppendResult MovieWriter::appendVideo(VideoFrame frame) {
    if (status() != MovieWriterStatus::writing || !frame.pixels || frame.width <= 0 || frame.height <= 0)
        return AppendResult::refused;
    return appendResult(impl_->videoInput->push(std::move(frame)));
}

AppendResult MovieWriter::appendAudio(int track, const AudioBuffer& buffer) {
    if (status() != MovieWriterStatus::writing || track < 0 || track >= impl_->settings.audioTrackCount)
        return AppendResult::refused;
    return appendResult(impl_->audioInput[track]->push(buffer));
}

void MovieWriter::finishWriting(std::function<void()> completion) {
    Impl& d = *impl_;
    {
        std::unique_lock lock(d.stateMutex);
        if (d.status != MovieWriterStatus::writing || d.finishing) {
            lock.unlock();
            if (completion) completion();
            return;
        }
        d.finishing = true;
        d.completion = std::move(completion);
    }
    d.closeInputs();
}

void MovieWriter::cancelWriting() {
    Impl& d = *impl_;
    {
        std::lock_guard g(d.stateMutex);
        if (d.status == MovieWriterStatus::unknown || d.status == MovieWriterStatus::writing)
            d.status = MovieWriterStatus::cancelled;
    }
    // Queued work is forgotten; a finish in progress still calls its completion.
    d.videoInput->clear();
    for (int t = 0; t < d.settings.audioTrackCount; ++t) d.audioInput[t]->clear();
}

MovieWriterStatus MovieWriter::status() const {
    std::lock_guard g(impl_->stateMutex);
    return impl_->status;
}

std::optional<Error> MovieWriter::error() const {
    std::lock_guard g(impl_->stateMutex);
    return impl_->error;
}

MovieWriter::Statistics MovieWriter::statistics() const {
    const Impl& d = *impl_;
    Statistics s;
    s.videoFramesDropped = d.videoInput->dropped();
    for (int t = 0; t < d.settings.audioTrackCount; ++t) s.audioBuffersDropped[t] = d.audioInput[t]->dropped();
    std::lock_guard g(d.stateMutex);
    s.videoFramesEncoded = d.videoFramesEncoded;
    for (int t = 0; t < 2; ++t) s.audioSamplesWritten[t] = d.audioSamplesWritten[t];
    return s;
}

} // namespace brimlark::platform
