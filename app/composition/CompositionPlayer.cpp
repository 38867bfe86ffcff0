#include "CompositionPlayer.h"

#include "CompositionRenderer.h"
#include "SoundPlacement.h"
#include "app/core/WorkerPool.h"
#include "platform/audio/AudioPlayback.h"
#include "platform/media/PlaybackDecoder.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace brimlark {

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr platform::AudioOutputFormat kSoundFormat{48000, 2};
// A picture this late is skipped rather than drawn, so a slow moment costs a few
// pictures instead of leaving the picture behind the sound for good.
constexpr double kLateSeconds = 0.25;
constexpr auto kLongestWithoutPicture = std::chrono::milliseconds(100);
constexpr auto kLongestPreroll = std::chrono::milliseconds(500);
constexpr auto kOpenDeadline = std::chrono::seconds(20);
// The longest the drawing thread sleeps before looking at the clock again.
constexpr auto kLongestNap = std::chrono::milliseconds(20);

QSize fitted(QSize picture, QSize box) {
    if (box.isEmpty() || picture.isEmpty()) return picture;
    return picture.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

} // namespace

// One opened item: its decoding, its sound and the thread that shows its pictures on time.
class CompositionPlayer::Playback {
public:
    // Opens the item's files: blocks, run on a worker. Throws brimlark::Error.
    Playback(const PlayerItem& item, bool muted) {
        if (item.composition && item.videoComposition) {
            composition_ = *item.composition;
            video_ = *item.videoComposition;
            duration_ = composition_->durationSeconds();
            frameDuration_ = video_->frameDuration.seconds();
            // The sound of the composition's first sound segment, placed where it is inserted. The
            // segment counts on the file's own clock, the decoder on the movie's time line.
            for (const CompositionTrack* track : composition_->tracks(MediaKind::audio)) {
                if (muted) break;
                if (track->segments.empty()) continue;
                const CompositionSegment& segment = track->segments.front();
                try {
                    decoder_ = std::make_unique<platform::PlaybackDecoder>(
                        platform::PlaybackDecoder::Settings{segment.file, false, kSoundFormat},
                        [this](const AudioBuffer& sound, std::uint64_t generation) { hear(sound, generation); });
                    soundOffset_ = segment.insertTime.seconds() - segment.sourceStart.seconds() +
                                   decoder_->firstInstantSeconds();
                } catch (const Error& e) {
                    qWarning().noquote() << "The composition plays without sound:" << QString::fromStdString(e.message());
                }
                break;
            }
        } else {
            decoder_ = std::make_unique<platform::PlaybackDecoder>(
                platform::PlaybackDecoder::Settings{item.file, true,
                                                    muted ? std::nullopt : std::optional(kSoundFormat)},
                [this](const AudioBuffer& sound, std::uint64_t generation) { hear(sound, generation); });
            duration_ = decoder_->durationSeconds();
            decoderPictures_ = decoder_->hasPictures();
        }
        if (decoder_ && decoder_->hasSound()) {
            soundStart_ = decoder_->soundStartSeconds() + soundOffset_;
            soundEnd_ = decoder_->soundEndSeconds() + soundOffset_;
            try {
                auto audio = std::make_unique<platform::AudioPlayback>();
                std::lock_guard g(soundMutex_);  // the decoder's thread already hands sound over
                audio_ = std::move(audio);
            } catch (const Error& e) {
                // No sound server: the wall clock runs the pictures.
                qInfo().noquote() << "Playing without sound:" << QString::fromStdString(e.message());
            }
        }
    }

    ~Playback() {
        {
            std::lock_guard g(mutex_);
            stopping_ = true;
            wake_.notify_all();
        }
        interruptFrames();
        if (thread_.joinable()) thread_.join();
        renderer_.reset();
        decoder_.reset();  // its thread hands sound to `audio_` until it stops
        audio_.reset();
    }

    double duration() const { return duration_; }
    bool soundIsClock() const { return audio_ != nullptr; }
    std::int64_t shown() const { return shown_; }
    std::int64_t dropped() const { return dropped_; }
    std::optional<double> shownSeconds() const {
        std::lock_guard g(frameMutex_);
        return shownSeconds_;
    }

    // Starts the drawing thread; `onFrame` and `onEnd` are called on it.
    void start(double seconds, bool playing, QSize output, std::function<void()> onFrame, std::function<void()> onEnd) {
        onFrame_ = std::move(onFrame);
        onEnd_ = std::move(onEnd);
        output_ = output;
        seekTarget_ = seconds;
        playing_ = playing;
        thread_ = std::thread([this] { run(); });
    }

    // A pause stops the clock at once, so the time read right after it holds; the drawing thread
    // starts it again once the pictures are ready.
    void setPlaying(bool playing) {
        if (!playing) runClock(false);
        std::lock_guard g(mutex_);
        playing_ = playing;
        playingChanged_ = true;
        wake_.notify_all();
    }

    void seek(double seconds) {
        {
            std::lock_guard g(mutex_);
            seekTarget_ = clampTime(seconds);
            wake_.notify_all();
        }
        interruptFrames();
    }

    void setOutputSize(QSize size) {
        std::lock_guard g(frameMutex_);
        output_ = size;
    }

    double time() const {
        {
            std::lock_guard g(mutex_);
            if (seekTarget_) return *seekTarget_;
        }
        return clampTime(clockNow());
    }

    QImage frame() const {
        std::lock_guard g(frameMutex_);
        return frame_;
    }

private:
    using Take = platform::PlaybackDecoder::Take;
    struct Frame {
        platform::VideoFrame raw;  // a plain movie's picture, drawn when shown
        QImage image;              // a composition's, already drawn
        double seconds = 0;
        double duration = 0;
    };

    double clampTime(double seconds) const {
        if (!(seconds > 0)) return 0;
        return duration_ > 0 ? std::min(seconds, duration_) : seconds;
    }

    // --- the clock: the sound heard, else the wall clock ---------------------------------------
    double clockNow() const {
        std::lock_guard g(clockMutex_);
        if (audio_) return clockBase_ + audio_->playedSeconds();
        if (!clockRunning_) return clockBase_;
        return clockBase_ + std::chrono::duration<double>(SteadyClock::now() - clockAnchor_).count();
    }
    void runClock(bool running) {
        if (audio_) {
            running ? audio_->play() : audio_->pause();
            return;
        }
        const double now = clockNow();
        std::lock_guard g(clockMutex_);
        clockBase_ = now;
        clockAnchor_ = SteadyClock::now();
        clockRunning_ = running;
    }

    // --- sound --------------------------------------------------------------------------------
    // On the decoder's thread: sound of the current seek goes to the server at its place on the time
    // line, older sound nowhere.
    void hear(const AudioBuffer& sound, std::uint64_t generation) {
        std::lock_guard g(soundMutex_);
        if (!audio_ || generation != soundGeneration_ || sound.data.empty() || sound.frameCount <= 0) return;
        std::optional<double> at;
        if (sound.ptsNanoseconds) at = double(*sound.ptsNanoseconds) / 1e9 + soundOffset_;
        const SoundPlacement::Step step = placement_.place(at, sound.frameCount);
        if (step.silence > 0) audio_->writeSilence(static_cast<std::size_t>(step.silence));
        if (step.skip >= sound.frameCount) return;
        const auto* samples = reinterpret_cast<const float*>(sound.data.data()) + step.skip * kSoundFormat.channels;
        audio_->write(samples, static_cast<std::size_t>(sound.frameCount - step.skip));
    }

    // --- pictures -----------------------------------------------------------------------------
    void interruptFrames() {
        std::lock_guard g(rendererMutex_);
        interrupted_ = true;
        if (renderer_) renderer_->cancel();
        if (decoder_) decoder_->interrupt();
    }

    // On the drawing thread: everything starts again at `seconds`.
    void restartAt(double seconds) {
        {
            std::lock_guard g(soundMutex_);
            if (decoder_) soundGeneration_ = decoder_->seek(std::max(0.0, seconds - soundOffset_));
            if (audio_) {
                audio_->flush();
                // Before the sound begins the clock runs on silence laid in up to it; past its end,
                // on nothing.
                const std::int64_t silence = placement_.restart(seconds, soundStart_);
                if (silence > 0) audio_->writeSilence(static_cast<std::size_t>(silence));
                if (seconds >= soundEnd_) audio_->endOfSound();
            }
        }
        {
            std::lock_guard g(clockMutex_);
            clockBase_ = seconds;
            clockAnchor_ = SteadyClock::now();
        }
        if (composition_) {
            std::unique_ptr<CompositionRenderer> old;
            {
                std::lock_guard g(rendererMutex_);
                old = std::move(renderer_);
            }
            old.reset();
            std::unique_ptr<CompositionRenderer> renderer;
            const double end = composition_->durationSeconds();
            if (seconds < end) {
                try {
                    renderer = std::make_unique<CompositionRenderer>(*composition_, *video_, seconds);
                } catch (const Error& e) {
                    qWarning().noquote() << "The composition cannot be drawn:" << QString::fromStdString(e.message());
                }
            }
            std::lock_guard g(rendererMutex_);
            renderer_ = std::move(renderer);
        }
        std::lock_guard g(rendererMutex_);
        interrupted_ = false;
    }

    Take next(Frame& frame) {
        if (composition_) {
            CompositionRenderer* renderer;
            {
                std::lock_guard g(rendererMutex_);
                if (interrupted_) return Take::interrupted;
                renderer = renderer_.get();
            }
            if (!renderer) return Take::end;
            std::optional<RenderedFrame> rendered;
            try {
                rendered = renderer->next();
            } catch (const Error& e) {
                qWarning().noquote() << "The composition stopped drawing:" << QString::fromStdString(e.message());
            }
            if (!rendered) {
                std::lock_guard g(rendererMutex_);
                return interrupted_ ? Take::interrupted : Take::end;
            }
            // A picture filter's (the auto zoom's) frames come as 4:2:0: shown through BGRA.
            frame.image = displayImage(*rendered);
            frame.seconds = rendered->seconds;
            frame.duration = frameDuration_;
            return Take::frame;
        }
        if (!decoderPictures_) return Take::end;
        platform::PlaybackFrame decoded;
        const Take take = decoder_->next(decoded);
        if (take == Take::frame) {
            frame.raw = std::move(decoded.picture);
            frame.seconds = decoded.seconds;
            frame.duration = decoded.duration;
        }
        return take;
    }

    void show(const Frame& frame) {
        QSize box;
        {
            std::lock_guard g(frameMutex_);
            box = output_;
        }
        QImage image;
        if (!frame.image.isNull()) {
            const QSize size = fitted(frame.image.size(), box);
            image = size == frame.image.size() ? frame.image
                                               : frame.image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        } else {
            const QSize size = fitted(QSize(frame.raw.width, frame.raw.height), box);
            image = QImage(size, QImage::Format_ARGB32_Premultiplied);
            if (image.isNull() || !scaler_.scale(frame.raw, size.width(), size.height(), image.bits(),
                                                 static_cast<int>(image.bytesPerLine())))
                return;
        }
        {
            std::lock_guard g(frameMutex_);
            frame_ = std::move(image);
            shownSeconds_ = frame.seconds;
        }
        ++shown_;
        lastShown_ = SteadyClock::now();
        if (onFrame_) onFrame_();
    }

    // Waits for a command, or at most `nap`.
    template <class Duration>
    void idle(std::unique_lock<std::mutex>& lock, Duration nap) {
        wake_.wait_for(lock, nap, [&] { return stopping_ || seekTarget_ || playingChanged_; });
    }
    void idle(std::unique_lock<std::mutex>& lock) {
        wake_.wait(lock, [&] { return stopping_ || seekTarget_ || playingChanged_; });
    }

    // The drawing thread.
    // After a start or seek the clock waits until the decoder is ahead (its queue nearly full, or
    // at the end), or a moment has passed: a clock started with the first picture would find the
    // next ones late while the decoder's threads get going.
    bool prerolled(SteadyClock::time_point since) const {
        if (SteadyClock::now() - since > kLongestPreroll || !decoderPictures_) return true;
        return decoder_->readToEnd() || decoder_->framesWaiting() + 2 >= platform::PlaybackDecoder::kFrameQueueDepth;
    }

    void run() {
        std::optional<Frame> held;
        bool showNext = true;  // after a start or seek the first picture shows at once
        bool endTold = false;
        double lastEnd = 0;
        bool clockRuns = false;
        bool prerolling = true;
        SteadyClock::time_point prerollStart = SteadyClock::now();
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                if (stopping_) return;
                if (prerolling && !showNext && prerolled(prerollStart)) prerolling = false;
                const bool runs = playing_ && !prerolling;
                if (runs != clockRuns) {
                    clockRuns = runs;
                    lock.unlock();
                    runClock(runs);
                    continue;
                }
                if (seekTarget_) {
                    const double target = *seekTarget_;
                    lock.unlock();
                    restartAt(target);
                    lock.lock();
                    // A later seek asked meanwhile goes round again.
                    if (seekTarget_ == target) seekTarget_.reset();
                    held.reset();
                    showNext = true;
                    endTold = false;
                    lastEnd = target;
                    prerolling = true;
                    prerollStart = SteadyClock::now();
                    continue;
                }
                playingChanged_ = false;
            }
            if (!held) {
                Frame frame;
                const Take take = next(frame);
                if (take == Take::interrupted) {
                    std::unique_lock lock(mutex_);
                    if (!seekTarget_ && !stopping_) idle(lock, kLongestNap);
                    continue;
                }
                if (take == Take::end) {
                    if (audio_) audio_->endOfSound();
                    const double end = duration_ > 0 ? duration_ : lastEnd;
                    std::unique_lock lock(mutex_);
                    if (endTold || !playing_) {
                        idle(lock);
                    } else if (clockNow() >= end) {
                        endTold = true;
                        lock.unlock();
                        if (onEnd_) onEnd_();
                    } else {
                        idle(lock, kLongestNap);
                    }
                    continue;
                }
                held = std::move(frame);
            }
            if (showNext) {
                show(*held);
                lastEnd = held->seconds + held->duration;
                held.reset();
                showNext = false;
                continue;
            }
            std::unique_lock lock(mutex_);
            if (!playing_) {
                idle(lock);
                continue;
            }
            if (prerolling) {
                idle(lock, std::chrono::milliseconds(5));
                continue;
            }
            const double now = clockNow();
            if (now < held->seconds) {
                const auto left = std::chrono::duration<double>(held->seconds - now);
                idle(lock, std::min(std::chrono::duration_cast<std::chrono::microseconds>(left),
                                    std::chrono::microseconds(kLongestNap)));
                continue;
            }
            lock.unlock();
            // Late pictures are skipped to catch up, but one is shown at least every so often, so
            // a drawing that is slow throughout (a large composition on a busy machine) still moves.
            const bool late = now > held->seconds + std::max(kLateSeconds, held->duration * 2);
            if (late && SteadyClock::now() - lastShown_ < kLongestWithoutPicture) {
                ++dropped_;
            } else {
                show(*held);
            }
            lastEnd = held->seconds + held->duration;
            held.reset();
        }
    }

    // What was opened.
    std::optional<Composition> composition_;
    std::optional<VideoComposition> video_;
    double frameDuration_ = 0;
    std::unique_ptr<platform::PlaybackDecoder> decoder_;  // a plain movie's, or the composition's sound
    bool decoderPictures_ = false;
    std::unique_ptr<platform::AudioPlayback> audio_;
    double duration_ = 0;
    double soundOffset_ = 0;  // player time minus the sound decoder's time
    double soundStart_ = 0;   // where the sound begins and ends, player time
    double soundEnd_ = 0;

    // Commands to the drawing thread.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<double> seekTarget_;
    bool playing_ = false;
    bool playingChanged_ = false;
    bool stopping_ = false;
    std::thread thread_;
    std::function<void()> onFrame_;
    std::function<void()> onEnd_;

    mutable std::mutex clockMutex_;
    double clockBase_ = 0;
    bool clockRunning_ = false;
    SteadyClock::time_point clockAnchor_ = SteadyClock::now();

    std::mutex soundMutex_;
    std::uint64_t soundGeneration_ = 0;
    SoundPlacement placement_{kSoundFormat.sampleRate};

    std::mutex rendererMutex_;
    std::unique_ptr<CompositionRenderer> renderer_;
    bool interrupted_ = false;

    mutable std::mutex frameMutex_;
    QImage frame_;
    std::optional<double> shownSeconds_;
    QSize output_;
    platform::PictureScaler scaler_;  // drawing thread only
    SteadyClock::time_point lastShown_;  // drawing thread only
    std::atomic<std::int64_t> shown_{0};
    std::atomic<std::int64_t> dropped_{0};
};

// --- the player on the main thread -------------------------------------------------------------

CompositionPlayer::CompositionPlayer(QObject* parent) : PlayerBackend(parent) {}

CompositionPlayer::~CompositionPlayer() = default;

void CompositionPlayer::replaceCurrentItem(PlayerItemPtr item, double startSeconds) {
    item_ = std::move(item);
    playback_.reset();
    const std::uint64_t token = ++token_;
    ready_ = false;
    error_.clear();
    duration_ = 0;
    startSeconds_ = std::isfinite(startSeconds) ? std::max(0.0, startSeconds) : 0;
    if (!item_) {
        ready_ = true;
        emit frameChanged();
        emit stateChanged();
        return;
    }
    WorkerPool::shared().runThen(
        this, [item = item_, muted = muted_] { return std::make_shared<Playback>(*item, muted); },
        [this, token](Outcome<std::shared_ptr<Playback>> outcome) {
            try {
                opened(token, std::move(outcome.get()), {});
            } catch (const std::exception& e) {
                opened(token, nullptr, QString::fromStdString(e.what()));
            }
        });
    // A file that takes this long to open (a stalled disk, a damaged index) shows its line
    // instead of leaving the player waiting; a late open is then dropped by its token.
    QTimer::singleShot(kOpenDeadline, this, [this, token] {
        if (token == token_ && !ready_) opened(token, nullptr, QStringLiteral("The movie did not open in time."));
    });
    emit frameChanged();
    emit stateChanged();
    tellObservers();
}

void CompositionPlayer::setMuted(bool muted) {
    if (muted == muted_) return;
    muted_ = muted;
    // The sound stream is chosen when an item opens: the current one opens again where it stands.
    if (item_) replaceCurrentItem(item_, currentTime());
}

void CompositionPlayer::opened(std::uint64_t token, std::shared_ptr<Playback> playback, QString error) {
    if (token != token_ || ready_) return;  // another item came meanwhile, or it was given up
    ready_ = true;
    if (!playback) {
        error_ = error.isEmpty() ? QStringLiteral("This movie cannot be played.") : error;
        qWarning().noquote() << "The player cannot play the movie:" << error_;
        playing_ = false;
        updateObserverTimers();
        emit ready();
        emit stateChanged();
        return;
    }
    playback_ = std::move(playback);
    duration_ = playback_->duration();
    QPointer<CompositionPlayer> self(this);
    Playback* raw = playback_.get();
    playback_->start(
        std::min(startSeconds_, duration_ > 0 ? duration_ : startSeconds_), playing_, outputSize_,
        [self, raw] {
            postToMain(self.data(), [self, raw] {
                if (self && self->playback_.get() == raw) emit self->frameChanged();
            });
        },
        [self, raw, token] {
            postToMain(self.data(), [self, raw, token] {
                if (self && self->playback_.get() == raw) self->reachedEnd(token);
            });
        });
    emit ready();
    emit stateChanged();
}

void CompositionPlayer::reachedEnd(std::uint64_t token) {
    if (token != token_ || !playback_) return;
    if (looping_) {
        playback_->seek(0);
        tellObservers();
        return;
    }
    playing_ = false;
    playback_->setPlaying(false);
    updateObserverTimers();
    tellObservers();
    emit stateChanged();
}

void CompositionPlayer::play() {
    if (!item_ || !error_.isEmpty()) return;
    // Play at the end starts over, as a player's play button does.
    if (playback_ && duration_ > 0 && currentTime() >= duration_ - 1e-3) playback_->seek(0);
    playing_ = true;
    if (playback_) playback_->setPlaying(true);
    updateObserverTimers();
    emit stateChanged();
}

void CompositionPlayer::pause() {
    playing_ = false;
    if (playback_) playback_->setPlaying(false);
    updateObserverTimers();
    emit stateChanged();
}

void CompositionPlayer::seek(double seconds) {
    if (!std::isfinite(seconds)) return;
    if (playback_)
        playback_->seek(seconds);
    else
        startSeconds_ = std::max(0.0, seconds);
    tellObservers();
}

double CompositionPlayer::currentTime() const { return playback_ ? playback_->time() : startSeconds_; }

QImage CompositionPlayer::currentFrame() const { return playback_ ? playback_->frame() : QImage(); }

void CompositionPlayer::setOutputSize(QSize size) {
    outputSize_ = size;
    if (playback_) playback_->setOutputSize(size);
}

bool CompositionPlayer::soundIsClock() const { return playback_ && playback_->soundIsClock(); }
std::int64_t CompositionPlayer::framesShown() const { return playback_ ? playback_->shown() : 0; }
std::int64_t CompositionPlayer::framesDropped() const { return playback_ ? playback_->dropped() : 0; }
std::optional<double> CompositionPlayer::shownSeconds() const {
    return playback_ ? playback_->shownSeconds() : std::nullopt;
}

PlayerBackend::ObserverToken CompositionPlayer::addPeriodicTimeObserver(double intervalSeconds,
                                                                       std::function<void(double)> tick) {
    const ObserverToken token = nextToken_++;
    Observer& observer = observers_[token];
    observer.tick = std::move(tick);
    observer.timer = std::make_unique<QTimer>();
    observer.timer->setTimerType(Qt::PreciseTimer);
    const double interval = std::isfinite(intervalSeconds) ? std::clamp(intervalSeconds, 0.001, 3600.0) : 1.0 / 30;
    observer.timer->setInterval(static_cast<int>(std::lround(interval * 1000)));
    QObject::connect(observer.timer.get(), &QTimer::timeout, this, [this, token] {
        const auto found = observers_.find(token);
        if (found != observers_.end()) found->second.tick(currentTime());
    });
    updateObserverTimers();
    return token;
}

void CompositionPlayer::removeTimeObserver(ObserverToken token) { observers_.erase(token); }

void CompositionPlayer::updateObserverTimers() {
    for (auto& [token, observer] : observers_) {
        if (playing_ && !observer.timer->isActive()) observer.timer->start();
        if (!playing_) observer.timer->stop();
    }
}

void CompositionPlayer::tellObservers() {
    QPointer<CompositionPlayer> self(this);
    // After the call that moved the time returns, like the periodic ticks.
    postToMain(this, [self] {
        if (!self) return;
        std::vector<ObserverToken> tokens;  // a tick may remove observers
        for (const auto& entry : self->observers_) tokens.push_back(entry.first);
        for (const ObserverToken token : tokens) {
            if (!self) return;
            const auto found = self->observers_.find(token);
            if (found != self->observers_.end()) found->second.tick(self->currentTime());
        }
    });
}

} // namespace brimlark
