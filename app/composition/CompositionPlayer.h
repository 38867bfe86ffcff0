#pragma once
// The real player: a plain movie or an engine composition, its pictures timed by
// the sound the listener hears (a PulseAudio stream is the master clock) or, with
// no sound track or no sound server, by the wall clock. Opening happens on a
// worker; decoding and drawing on threads of the playback; the main thread only
// reads the finished picture. See PlayerBackend for the contract.

#include "PlayerBackend.h"

#include <QSize>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>

namespace brimlark {

class CompositionPlayer final : public PlayerBackend {
    Q_OBJECT
public:
    explicit CompositionPlayer(QObject* parent = nullptr);
    ~CompositionPlayer() override;

    PlayerItemPtr currentItem() const override { return item_; }
    void replaceCurrentItem(PlayerItemPtr item, double startSeconds = 0) override;
    void play() override;
    void pause() override;
    bool isPlaying() const override { return playing_; }
    void seek(double seconds) override;
    double currentTime() const override;
    double duration() const override { return duration_; }
    void setLooping(bool looping) override { looping_ = looping; }
    bool isLooping() const override { return looping_; }
    void setMuted(bool muted) override;
    bool isMuted() const override { return muted_; }
    ObserverToken addPeriodicTimeObserver(double intervalSeconds, std::function<void(double)> tick) override;
    void removeTimeObserver(ObserverToken token) override;
    QImage currentFrame() const override;
    QString errorText() const override { return error_; }

    // The size a plain movie's pictures are drawn at (the view's, in device pixels):
    // scaling there on the drawing thread costs less than scaling on the screen.
    // Empty: the movie's own size. Compositions keep their render size.
    void setOutputSize(QSize size);
    // True once the item opened with sound playing to the sound server.
    bool soundIsClock() const;
    // Pictures shown, and pictures skipped because they were already late, since the item opened.
    std::int64_t framesShown() const;
    std::int64_t framesDropped() const;
    // The time of the picture shown now; none before the first.
    std::optional<double> shownSeconds() const;
    // True once the current item is open (or failed to open).
    bool isReady() const { return ready_; }

signals:
    // The item opened (or failed: see errorText()).
    void ready();

private:
    class Playback;
    void opened(std::uint64_t token, std::shared_ptr<Playback> playback, QString error);
    void reachedEnd(std::uint64_t token);
    void updateObserverTimers();
    void tellObservers();

    PlayerItemPtr item_;
    std::shared_ptr<Playback> playback_;
    std::uint64_t token_ = 0;     // of the item being opened or played
    bool ready_ = false;
    bool playing_ = false;
    bool looping_ = false;
    bool muted_ = false;
    double startSeconds_ = 0;     // where the item starts once open
    double duration_ = 0;
    QString error_;
    QSize outputSize_;
    struct Observer {
        std::function<void(double)> tick;
        std::unique_ptr<QTimer> timer;
    };
    std::map<ObserverToken, Observer> observers_;
    ObserverToken nextToken_ = 1;
};

} // namespace brimlark
