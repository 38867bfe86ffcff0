#pragma once
// A player for tests: no decoding, no sound, no clock. Time moves only when the
// test says so, and every call is recorded, so a test sees exactly which seeks,
// plays and item changes its subject made.

#include "PlayerBackend.h"

#include <map>
#include <vector>

namespace brimlark {

class FakePlayerBackend final : public PlayerBackend {
public:
    using PlayerBackend::PlayerBackend;

    PlayerItemPtr currentItem() const override { return item_; }
    void replaceCurrentItem(PlayerItemPtr item, double startSeconds = 0) override {
        item_ = std::move(item);
        replacements.push_back({item_, startSeconds});
        time_ = item_ ? clamp(startSeconds) : 0;
        emit stateChanged();
        tick();
    }
    void play() override {
        ++playCalls;
        playing_ = item_ != nullptr;
        emit stateChanged();
    }
    void pause() override {
        ++pauseCalls;
        playing_ = false;
        emit stateChanged();
    }
    bool isPlaying() const override { return playing_; }
    void seek(double seconds) override {
        seeks.push_back(seconds);
        time_ = clamp(seconds);
        tick();
    }
    double currentTime() const override { return time_; }
    double duration() const override { return duration_; }
    void setLooping(bool looping) override { looping_ = looping; }
    bool isLooping() const override { return looping_; }
    void setMuted(bool muted) override { muted_ = muted; }
    bool isMuted() const override { return muted_; }
    ObserverToken addPeriodicTimeObserver(double intervalSeconds, std::function<void(double)> tick) override {
        const ObserverToken token = nextToken_++;
        observers_[token] = {intervalSeconds, std::move(tick)};
        return token;
    }
    void removeTimeObserver(ObserverToken token) override { observers_.erase(token); }

    // --- the test's hand on it ---------------------------------------------------------------
    void setDuration(double seconds) { duration_ = seconds; }
    // Time passes while playing; past the end it pauses there, or starts over when looping.
    void advance(double seconds) {
        if (!playing_) return;
        time_ += seconds;
        if (duration_ > 0 && time_ >= duration_) {
            time_ = looping_ ? 0 : duration_;
            if (!looping_) playing_ = false;
            emit stateChanged();
        }
        tick();
    }
    // Every observer is told the current time.
    void tick() {
        const auto observers = observers_;
        for (const auto& [token, observer] : observers) observer.tick(time_);
    }
    std::size_t observerCount() const { return observers_.size(); }
    double observerInterval(ObserverToken token) const { return observers_.at(token).interval; }

    struct Replacement {
        PlayerItemPtr item;
        double startSeconds = 0;
    };
    std::vector<Replacement> replacements;
    std::vector<double> seeks;
    int playCalls = 0;
    int pauseCalls = 0;

private:
    double clamp(double seconds) const {
        if (!(seconds > 0)) return 0;
        return duration_ > 0 && seconds > duration_ ? duration_ : seconds;
    }
    struct Observer {
        double interval = 0;
        std::function<void(double)> tick;
    };
    PlayerItemPtr item_;
    bool playing_ = false;
    bool looping_ = false;
    bool muted_ = false;
    double time_ = 0;
    double duration_ = 0;
    std::map<ObserverToken, Observer> observers_;
    ObserverToken nextToken_ = 1;
};

} // namespace brimlark
