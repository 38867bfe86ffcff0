#pragma once
// The application's one player, as its users see it: the review window, the
// trim editor, clip sheets and preview cards code against `PlayerBackend`, and
// tests drive `FakePlayerBackend` in its place. `CompositionPlayer` is the real
// one (decode thread, sound as the master clock, the engine's compositor).
//
// An item is what is played: a movie file, or an engine composition with its
// video composition. Items are compared by identity (the pointer), never by
// value: a preview computed for one item must not land on another item that
// happens to show the same file.
//
// Main thread only. Times are seconds on the current item's timeline.

#include "Composition.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace brimlark {

struct PlayerItem {
    // A plain movie file; ignored when a composition is set.
    std::filesystem::path file;
    // An engine composition with the video composition that draws each frame.
    std::optional<Composition> composition;
    std::optional<VideoComposition> videoComposition;

    static std::shared_ptr<const PlayerItem> forFile(std::filesystem::path file);
    static std::shared_ptr<const PlayerItem> forComposition(Composition composition, VideoComposition video);
};
using PlayerItemPtr = std::shared_ptr<const PlayerItem>;

class PlayerBackend : public QObject {
    Q_OBJECT
public:
    using ObserverToken = std::uint64_t;

    using QObject::QObject;
    ~PlayerBackend() override = default;

    virtual PlayerItemPtr currentItem() const = 0;
    // Makes `item` current at `startSeconds` (clamped to it), keeping play or pause.
    // Null: nothing is played.
    virtual void replaceCurrentItem(PlayerItemPtr item, double startSeconds = 0) = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual bool isPlaying() const = 0;
    // 1 while playing, 0 while paused.
    double rate() const { return isPlaying() ? 1.0 : 0.0; }

    // Exact: the frame shown afterwards is the one at `seconds` (clamped to the item).
    virtual void seek(double seconds) = 0;
    virtual double currentTime() const = 0;
    // Of the current item; 0 before it is known.
    virtual double duration() const = 0;

    // At the end, play from the start again instead of pausing on the last frame.
    virtual void setLooping(bool looping) = 0;
    virtual bool isLooping() const = 0;
    // Muted: the item plays without sound, its pictures on the wall clock. Players that have no
    // sound answer muted.
    virtual void setMuted(bool) {}
    virtual bool isMuted() const { return true; }

    // `tick` runs on the main thread with the current time every `intervalSeconds`
    // while playing, and once after each seek or item change.
    virtual ObserverToken addPeriodicTimeObserver(double intervalSeconds, std::function<void(double seconds)> tick) = 0;
    virtual void removeTimeObserver(ObserverToken token) = 0;

    // The picture shown now (null before the first); premultiplied ARGB.
    virtual QImage currentFrame() const { return {}; }
    // One line for the user when the item cannot be played; empty otherwise.
    virtual QString errorText() const { return {}; }

signals:
    void frameChanged();
    // Play, pause, the end reached, item, duration or error changed.
    void stateChanged();
};

} // namespace brimlark
