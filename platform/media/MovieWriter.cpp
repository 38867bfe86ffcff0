#include "MovieWriter.h"

#include "AudioMixEncoder.h"
#include "CodedTrack.h"
#include "EncoderStages.h"
#include "LibraryLogs.h"
#include "MediaError.h"
#include "Muxer.h"

#include "platform/foundation/FileReplacement.h"
#include "platform/foundation/Time.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace brimlark::platform {

namespace {

// Audio buffers (5–10 ms each as the server delivers them) waiting for their encoder
// per track. A recorder that was stopped (a suspended session) gets what the sound
// server kept for it meanwhile all at once: PulseAudio keeps up to 4 MiB per record
// stream, about 11 s of 48 kHz stereo float, which the capture hands on in pieces of
// 0.1 s (SampleClock). The queue takes all of it, so the sound of the gap stays whole
// instead of losing what overflowed.
constexpr std::size_t kAudioQueueDepth = 1200;
// Packets waiting for the muxer: about two seconds of a 30 fps recording with
// two audio tracks. The encoders wait when it is full, so a stalled disk fills
// the input queues and costs frames (live) or time (export), never memory.
constexpr std::size_t kPacketQueueDepth = 256;
// Copied audio packets (about 21 ms each for AAC) waiting for the muxer's queue.
constexpr std::size_t kCopiedAudioQueueDepth = 64;
// Live, a picture taken longer ago than this when the video stage takes it means the stage
// fell behind the capture (a busy machine: the encoder, which yields to capture, then does a
// few pictures a second, repeats included). It takes the newest picture queued instead and
// holds the gap, so what goes into the file stays this near the screen, and a kill loses
// about the last second (a fragment of half a second on top), not the seconds queued pictures
// waited. A quiet machine's pictures wait a frame or two and are never taken for late.
constexpr std::int64_t kLatePictureNanoseconds = 250'000'000;

// A picture whose bytes can be read as its format says.
bool readable(const VideoFrame& frame) {
    if (!frame.pixels || frame.width <= 0 || frame.height <= 0) return false;
    const std::int64_t width = frame.width;
    switch (frame.format) {
    case PixelFormat::bgrx:
    case PixelFormat::bgra: return frame.stride >= width * 4;
    case PixelFormat::yuyv: return frame.stride >= (width + 1) / 2 * 4;
    case PixelFormat::i420:
        return frame.stride >= width && frame.chroma[0] && frame.chroma[1] && frame.chromaStride >= (width + 1) / 2;
    }
    return false;
}

} // namespace

struct MovieWriter::Impl {
    MovieWriterSettings settings;

    mutable std::mutex stateMutex;
    MovieWriterStatus status = MovieWriterStatus::unknown;
    std::optional<Error> error;
    std::int64_t videoFramesEncoded = 0;
    std::atomic<std::int64_t> latePicturesSkipped{0};  // live: passed over for a newer one (videoLoop)
    std::int64_t audioSamplesWritten[2] = {0, 0};
    bool finishing = false;
    std::optional<MovieLocation> followed;  // live: where the finish found the file, or brought it
    std::function<void()> completion;

    std::unique_ptr<FileReplacement> replacement;  // commitOnSuccess: the file written
    std::unique_ptr<MovieMuxer> muxer;
    std::unique_ptr<VideoEncoder> video;
    std::unique_ptr<AudioEncoder> audio[2];
    std::unique_ptr<AudioMixEncoder> mix;  // the live mix of audio[0] and audio[1]
    AVStream* copiedAudio = nullptr;
    std::atomic<std::int64_t> sessionStart{0};
    std::atomic<std::int64_t> sessionStartedAt{0};  // when startSession came, on the monotonic clock
    std::optional<std::int64_t> sessionEnd;  // stateMutex

    // Stage inputs.
    std::unique_ptr<BoundedQueue<VideoFrame>> videoInput;
    std::unique_ptr<BoundedQueue<AudioBuffer>> audioInput[2];
    std::unique_ptr<BoundedQueue<CodedPacket>> copiedAudioInput;
    BoundedQueue<ffmpeg::PacketPtr> packets{kPacketQueueDepth, QueueFullPolicy::wait};
    PacketSink toMuxer = [this](ffmpeg::PacketPtr packet) { packets.push(std::move(packet)); };

    // Where the picture ends (video time base), once the video encoder has its last frame;
    // the audio tracks are padded to it.
    std::mutex videoEndMutex;
    std::condition_variable videoEndChanged;
    std::optional<std::int64_t> videoEnd;

    std::atomic<int> encodersRunning{0};
    std::vector<std::thread> threads;

    MovieLocation location() const {
        std::lock_guard g(stateMutex);
        return followed.value_or(MovieLocation{settings.path});
    }

    // The live file is finished where it is now, which is not where it began when its folder
    // was renamed or deleted meanwhile. Throws brimlark::Error.
    void followLiveFile() {
        const MovieLocation where = muxer->followFile(settings.spareFolders);
        std::lock_guard g(stateMutex);
        settings.path = where.path;
        followed = where;
    }

    std::optional<std::int64_t> end() const {
        std::lock_guard g(stateMutex);
        return sessionEnd;
    }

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
        if (copiedAudioInput) copiedAudioInput->close();
    }

    void encoderEnded() {
        if (--encodersRunning == 0) packets.close();
    }

    void setVideoEnd(std::int64_t end) {
        std::lock_guard g(videoEndMutex);
        videoEnd = end;
        videoEndChanged.notify_all();
    }

    // How long after its time a picture taken at `ptsNanoseconds` came: the time since the session
    // started less the picture's own time in it, so stamps of any origin are judged alike.
    std::int64_t lateness(std::int64_t ptsNanoseconds) const {
        return (monotonicNanoseconds() - sessionStartedAt.load()) - (ptsNanoseconds - sessionStart.load());
    }

    void videoLoop() {
        const bool live = settings.whenFull == QueueFullPolicy::drop && settings.timing == VideoTiming::frameGrid;
        bool begun = false;  // the first picture starts the movie's picture at 0: it is never passed over
        std::int64_t slotNanoseconds = 0;  // what the last picture sent to the encoder took it, each
        while (auto frame = videoInput->pop()) {
            guarded([&] {
                bool behind = false;
                if (live && begun && lateness(frame->ptsNanoseconds) > kLatePictureNanoseconds) {
                    behind = true;
                    std::int64_t skipped = 0;
                    if (auto newest = videoInput->popNewest(skipped)) {
                        frame = std::move(newest);
                        ++skipped;  // the late one taken first
                    }
                    latePicturesSkipped += skipped;
                }
                const std::int64_t pts = video->timeStamp(frame->ptsNanoseconds, sessionStart.load());
                // A picture taken once the movie has ended is not part of it.
                if (const auto end = this->end(); end && pts >= video->endTimeStamp(*end, sessionStart.load())) return;
                // A repeat costs the encoder as much as a new picture: a gap whose repeats would
                // put the stage further behind than a late picture may be is held instead. On a
                // busy machine, where a picture took the encoder a quarter of a second, the ten
                // repeats of a third of a second's gap put it 2.6 s behind.
                if (live && begun && !behind &&
                    lateness(frame->ptsNanoseconds) + video->repeatsBefore(pts) * slotNanoseconds > kLatePictureNanoseconds)
                    behind = true;
                const std::int64_t encodingFrom = monotonicNanoseconds();
                const int pictures = video->encode(std::move(*frame), pts, toMuxer, behind);
                if (pictures > 0) slotNanoseconds = (monotonicNanoseconds() - encodingFrom) / pictures;
                begun = begun || pictures > 0;
                std::lock_guard g(stateMutex);
                videoFramesEncoded += pictures;
            });
        }
        if (const auto end = this->end()) {
            guarded([&] {
                const int pictures = video->holdTo(*end, sessionStart.load(), toMuxer);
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
                // Sound that would lie past the movie's end (the sources deliver some while they
                // stop) is left out.
                if (const auto end = this->end())
                    encoder.limitTo(av_rescale_q(video->endTimeStamp(*end, sessionStart.load()), video->timeBase(),
                                                 {1, encoder.sampleRate()}));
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
            end = av_rescale_q(*videoEnd, video->timeBase(), {1, encoder.sampleRate()});
        }
        guarded([&] {
            encoder.limitTo(end);
            encoder.padTo(end);
            encoder.encode(toMuxer, true);
            if (mix) mix->end(track, toMuxer);
        });
        {
            std::lock_guard g(stateMutex);
            audioSamplesWritten[track] = encoder.samplesWritten();
        }
        encoderEnded();
    }

    // Copied packets keep their own stamps, less the session start and where their source begins.
    void copyLoop() {
        while (auto copied = copiedAudioInput->pop()) {
            guarded([&] {
                const AVRational source = copied->format->timeBase;
                ffmpeg::PacketPtr packet = ffmpeg::makePacket();
                if (av_packet_ref(packet.get(), copied->packet.get()) < 0)
                    throw mediaError(mediaOutOfMemory, "Out of memory for media packets.");
                copied->packet.reset();
                const std::int64_t shift =
                    av_rescale_q(sessionStart.load() + settings.copiedAudioStartNanoseconds, {1, 1000000000}, source);
                // A packet before the start that ends there, or later, stays: the decoder needs
                // it for the next (the encoder's priming is such a packet), and the track's
                // edit leaves its sound out. One that ends earlier goes.
                if (packet->pts == AV_NOPTS_VALUE || packet->pts + packet->duration - shift < 0) return;
                packet->pts -= shift;
                packet->dts = packet->dts == AV_NOPTS_VALUE ? packet->pts : packet->dts - shift;
                av_packet_rescale_ts(packet.get(), source, copiedAudio->time_base);
                packet->stream_index = copiedAudio->index;
                packet->pos = -1;
                toMuxer(std::move(packet));
            });
        }
        encoderEnded();
    }

    void muxLoop() {
        while (auto packet = packets.pop()) {
            if (stopped()) continue;
            try {
                muxer->write(packet->get());
            } catch (const Error& e) {
                keepWhatWasWritten();
                fail(e);
            }
        }
        finishFile();
    }

    // A live file that could not be written on (a full disk) is closed at its last whole fragment
    // and kept where it is, or, when it lost its name meanwhile, brought back where there is room;
    // before the failure is told, so whoever hears of it finds the file where location() says.
    void keepWhatWasWritten() {
        if (replacement) return;
        muxer->keepWholeFragments();
        try {
            followLiveFile();
        } catch (const Error&) {
            // Nowhere to keep it: the write's own failure is the one to tell.
            return;
        }
        if (!muxer->ranOutOfRoom()) return;
        std::lock_guard g(stateMutex);
        if (followed) followed->stoppedForRoomAtSeconds = muxer->wholeFragmentsSeconds();
    }

    // What the finished live movie keeps: a live mix the mix gave up on is left out, and the
    // tracks are then mixed after the finish as any movie's are.
    KeptTracks finishedTracks() const {
        if (!mix) return KeptTracks::all;
        if (mix->abandoned()) return KeptTracks::separate;
        return settings.liveMix == LiveAudioMix::alone ? KeptTracks::mixed : KeptTracks::all;
    }

    // All encoders have drained: close the fragmented file, then make it a fast-start movie.
    void finishFile() {
        if (stopped()) {
            muxer->abandon();
        } else if (replacement) {
            guarded([&] { muxer->finish(); });
            guarded([&] {
                std::lock_guard g(stateMutex);
                if (videoFramesEncoded == 0) throw mediaError(mediaWriteFailed, "The movie has no video.");
                // Under the lock: a cancel either comes before the commit or finds the movie complete.
                if (status != MovieWriterStatus::writing) return;
                try {
                    replacement->commit();
                } catch (const Error& e) {
                    throw mediaError(mediaWriteFailed, "Could not replace the movie with its new version.", e);
                }
                status = MovieWriterStatus::completed;
            });
        } else {
            if (!stopped()) {
                try {
                    muxer->finish();
                } catch (const Error& e) {
                    keepWhatWasWritten();
                    fail(e);
                }
            }
            guarded([&] { followLiveFile(); });
            // On failure the fragmented file stays: it plays, it just lacks the index up front.
            guarded([&] {
                remuxToFastStart(location().path, settings.container, finishedTracks());
                std::lock_guard g(stateMutex);
                if (status == MovieWriterStatus::writing) status = MovieWriterStatus::completed;
            });
        }
        // Nothing of a failed or cancelled export stays beside its target.
        if (replacement && !replacement->committed()) {
            muxer->abandon();
            replacement->discard();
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

    if (s.commitOnSuccess) {
        // Replaced by rename, which would take a FIFO's or a device's name too: only a file (or nothing) is replaced.
        struct stat info {};
        if (::lstat(s.path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode))
            throw mediaError(mediaInvalidSettings, "Something other than a movie file is at " + s.path + ".");
        try {
            // A file made ready for the export (0600 for one only its caller may read) keeps its mode.
            // What an export killed here before left behind goes first.
            std::vector<std::filesystem::path> spared = s.readsFrom;
            spared.emplace_back(s.path);
            removeAbandonedReplacements(folder, {kExportTemporaryTag}, spared);
            FileReplacement::Options options{.tag = kExportTemporaryTag};
            if (::lstat(s.path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) options.mode = info.st_mode & 07777;
            d.replacement = std::make_unique<FileReplacement>(s.path, options);
        } catch (const Error& e) {
            throw mediaError(mediaWriteFailed, "Could not create a temporary file beside the movie.", e);
        }
        d.muxer = std::make_unique<MovieMuxer>(d.replacement->temporaryPath(), s.container, MovieMuxer::Layout::fastStart);
    } else {
        d.muxer = std::make_unique<MovieMuxer>(s.path, s.container, MovieMuxer::Layout::fragmented);
        if (s.movieNamed) d.muxer->onNamed([named = s.movieNamed](const std::filesystem::path& path) { named(path); });
    }
    d.video = std::make_unique<VideoEncoder>(
        VideoEncoderSettings{.width = s.width,
                             .height = s.height,
                             .frameRate = s.frameRate,
                             .bitRate = s.videoBitRate,
                             .constantQuality = s.constantQuality,
                             .profile = s.profile,
                             .keyFrameInterval = s.keyFrameInterval,
                             .maxBFrames = s.maxBFrames,
                             .timing = s.timing,
                             .timeBaseDenominator = s.timeBaseDenominator,
                             .endNanoseconds = s.videoEndNanoseconds,
                             .rotationDegrees = s.rotationDegrees,
                             .color = s.color,
                             .live = !s.commitOnSuccess},
        d.muxer->context());
    d.videoInput = std::make_unique<BoundedQueue<VideoFrame>>(std::max(1, s.videoQueueDepth), s.whenFull);
    for (int t = 0; t < s.audioTrackCount; ++t) {
        d.audio[t] = std::make_unique<AudioEncoder>(d.muxer->context(), s.audioFormat, s.audioLeadIn && s.commitOnSuccess);
        d.audioInput[t] = std::make_unique<BoundedQueue<AudioBuffer>>(kAudioQueueDepth, s.whenFull);
    }
    if (s.liveMix != LiveAudioMix::none && s.audioTrackCount == 2 && !s.commitOnSuccess) {
        d.mix = std::make_unique<AudioMixEncoder>(d.muxer->context(), s.audioFormat, 2);
        // Each track hands the mix what it encodes, on its own thread; the mix encodes what both have reached.
        for (int t = 0; t < 2; ++t)
            d.audio[t]->tap([&d, t](std::int64_t position, const float* const* planes, int count) {
                d.mix->add(t, position, planes, count, d.toMuxer);
            });
    }
    if (s.copiedAudioTrack) {
        if (!s.copiedAudioTrack->parameters || s.copiedAudioTrack->parameters->codec_type != AVMEDIA_TYPE_AUDIO)
            throw mediaError(mediaInvalidSettings, "The copied sound track is no sound track.");
        AVStream* stream = avformat_new_stream(d.muxer->context(), nullptr);
        if (!stream || avcodec_parameters_copy(stream->codecpar, s.copiedAudioTrack->parameters.get()) < 0)
            throw mediaError(mediaOutOfMemory, "Out of memory for the movie's tracks.");
        stream->codecpar->codec_tag = 0;
        stream->time_base = s.copiedAudioTrack->timeBase;
        d.copiedAudio = stream;
        d.copiedAudioInput = std::make_unique<BoundedQueue<CodedPacket>>(kCopiedAudioQueueDepth, s.whenFull);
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
    d.encodersRunning = 1 + d.settings.audioTrackCount + (d.copiedAudioInput ? 1 : 0);
    d.threads.emplace_back([&d] {
        // Live encoding yields to capture; an export has no capture to yield to.
        if (!d.settings.commitOnSuccess) lowerThisThreadsPriority();
        d.videoLoop();
    });
    for (int t = 0; t < d.settings.audioTrackCount; ++t) d.threads.emplace_back([&d, t] { d.audioLoop(t); });
    if (d.copiedAudioInput) d.threads.emplace_back([&d] { d.copyLoop(); });
    d.threads.emplace_back([&d] { d.muxLoop(); });
    return true;
}

void MovieWriter::startSession(std::int64_t ptsNanoseconds) {
    impl_->sessionStartedAt = monotonicNanoseconds();
    impl_->sessionStart = ptsNanoseconds;
}

void MovieWriter::endSession(std::int64_t ptsNanoseconds) {
    std::lock_guard g(impl_->stateMutex);
    impl_->sessionEnd = ptsNanoseconds;
}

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
    if (status() != MovieWriterStatus::writing || !readable(frame)) return AppendResult::refused;
    return appendResult(impl_->videoInput->push(std::move(frame)));
}

AppendResult MovieWriter::appendAudio(int track, const AudioBuffer& buffer) {
    if (status() != MovieWriterStatus::writing || track < 0 || track >= impl_->settings.audioTrackCount)
        return AppendResult::refused;
    return appendResult(impl_->audioInput[track]->push(buffer));
}

AppendResult MovieWriter::appendAudioPacket(CodedPacket packet) {
    Impl& d = *impl_;
    if (status() != MovieWriterStatus::writing || !d.copiedAudioInput || !packet.packet ||
        packet.format != d.settings.copiedAudioTrack)
        return AppendResult::refused;
    return appendResult(d.copiedAudioInput->push(std::move(packet)));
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
    if (d.copiedAudioInput) d.copiedAudioInput->clear();
}

MovieWriterStatus MovieWriter::status() const {
    std::lock_guard g(impl_->stateMutex);
    return impl_->status;
}

std::optional<Error> MovieWriter::error() const {
    std::lock_guard g(impl_->stateMutex);
    return impl_->error;
}

MovieLocation MovieWriter::location() const { return impl_->location(); }

MovieWriter::Statistics MovieWriter::statistics() const {
    const Impl& d = *impl_;
    Statistics s;
    s.videoFramesDropped = d.videoInput->dropped() + d.latePicturesSkipped.load();
    for (int t = 0; t < d.settings.audioTrackCount; ++t) s.audioBuffersDropped[t] = d.audioInput[t]->dropped();
    std::lock_guard g(d.stateMutex);
    s.videoFramesEncoded = d.videoFramesEncoded;
    for (int t = 0; t < 2; ++t) s.audioSamplesWritten[t] = d.audioSamplesWritten[t];
    return s;
}

} // namespace brimlark::platform
