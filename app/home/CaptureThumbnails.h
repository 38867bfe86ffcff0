#pragma once
// Capture thumbnails and movie lengths, made off the main thread and kept in memory.
//
// A thumbnail is a movie's picture at its key frame at or before 1 s (upright) or a screenshot
// decoded straight to a small size, at most 480 x 320, made on the worker pool; a recording's
// length comes with it from the same job. Each is kept on disk in the desktop's thumbnail cache
// (ThumbnailDiskCache), so it is decoded once per file version, not once per showing. In memory,
// results are kept by (path, modification time, size), so a file that changes is read again, and
// the store holds at most a byte budget of pictures, dropping the least recently used.
// At most a few loads run at once (the pool serves other work too). Requests for pictures on
// screen go first; the rest of a library is made in the background after them, for the disk only.
// A request nobody waits for any longer (its card was thrown away) is dropped before it starts.

#include "app/core/CaptureModel.h"
#include "app/home/ThumbnailDiskCache.h"

#include <QImage>
#include <QPixmap>
#include <QObject>
#include <QSize>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QPainter;

namespace brimlark {

inline constexpr QSize kThumbnailMaximumSize{480, 320};

// A capture file as it is now. None unless the path names a regular file (a FIFO or a device
// is never opened).
struct ThumbnailKey {
    std::string path;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t size = 0;
    auto operator<=>(const ThumbnailKey&) const = default;
};
std::optional<ThumbnailKey> thumbnailKey(const std::string& path);

struct ThumbnailResult {
    QImage picture;                          // null when none could be made
    std::optional<double> durationSeconds;   // recordings only, when known
    // Why a recording that is there has no picture, in the words its review window shows for it
    // ("Clip.mp4 is not a movie Brimlark can open."); empty otherwise.
    std::string problem;
};

// On any thread, blocking: a screenshot decoded to fit `maxSize` (regular files only, refused above
// a pixel and allocation limit), or a movie's upright picture at 1 s and its length, or why the
// player would not open it. The capture's entry in `cache` when valid, else decoded and stored
// there (the user's cache unless told; what failed is not stored).
QImage decodeScreenshotThumbnail(const std::string& path, QSize maxSize = kThumbnailMaximumSize);
ThumbnailResult loadCaptureThumbnail(CaptureKind kind, const std::string& path, const ThumbnailDiskCache& cache);
ThumbnailResult loadCaptureThumbnail(CaptureKind kind, const std::string& path);

class ThumbnailStore final : public QObject {
    Q_OBJECT
public:
    using Loader = std::function<ThumbnailResult(CaptureKind, const std::string& path)>;
    struct Options {
        // About a hundred pictures: a few screens of cards; the disk cache holds the rest.
        std::size_t byteBudget = 48u << 20;
        int maximumLoads = 4;
        Loader loader = [](CaptureKind kind, const std::string& path) { return loadCaptureThumbnail(kind, path); };
    };
    // The application's store.
    static ThumbnailStore& shared();

    explicit ThumbnailStore(Options options);
    ~ThumbnailStore() override;

    // The kept result for this file version, if any (and marks it recently used).
    std::optional<ThumbnailResult> cached(const ThumbnailKey& key);

    // Asks for a result; `done` runs on the main thread while the returned ticket lives. Requests
    // for one file version share one load.
    using Ticket = std::shared_ptr<void>;
    [[nodiscard]] Ticket request(CaptureKind kind, const ThumbnailKey& key,
                                 std::function<void(const ThumbnailResult&)> done);
    // Makes these files' thumbnails after every request, in this order, for the disk cache (what
    // nobody waits for is not kept in memory). Replaces the earlier list's part not yet started.
    void prefetch(std::vector<std::pair<CaptureKind, ThumbnailKey>> files);

    std::size_t bytesHeld() const { return bytesHeld_; }
    // Nothing asked for is still waiting or loading.
    bool idle() const { return pending_.empty() && running_ == 0; }
    std::size_t loadsStarted() const { return loadsStarted_; }

private:
    struct Waiter {
        std::function<void(const ThumbnailResult&)> done;
    };
    struct Pending {
        CaptureKind kind = CaptureKind::screenshot;
        std::vector<std::weak_ptr<Waiter>> waiters;
        bool running = false;
        bool requested = false;   // in the requests' queue
        bool prefetched = false;  // in the background queue
    };
    struct Kept {
        ThumbnailResult result;
        std::size_t bytes = 0;
        std::list<ThumbnailKey>::iterator use;
    };
    void pump();
    void finished(const ThumbnailKey& key, ThumbnailResult result);
    void keep(const ThumbnailKey& key, const ThumbnailResult& result);

    Options options_;
    std::map<ThumbnailKey, Pending> pending_;
    std::deque<ThumbnailKey> queue_;       // requests, first come first served
    std::deque<ThumbnailKey> background_;  // prefetches, after every request
    std::map<ThumbnailKey, Kept> kept_;
    std::list<ThumbnailKey> recency_;  // most recently used first
    std::set<ThumbnailKey> made_;      // pictures this process made or found on disk
    std::size_t bytesHeld_ = 0;
    std::size_t loadsStarted_ = 0;
    int running_ = 0;
};

// The picture of one capture: its picture filling the view (cropped), or the file name's first
// letter while there is none, with the reason under it where one is known and the view has room
// (a card's top, not a row's square). `configure` supersedes any load still running for the view.
class ThumbnailView final : public QWidget {
    Q_OBJECT
public:
    explicit ThumbnailView(QWidget* parent = nullptr, ThumbnailStore* store = nullptr);

    void configure(const Capture& capture);
    void setCornerRadius(double radius);

    // Called on the main thread when this view's capture has its result (also at once when kept).
    std::function<void(const ThumbnailResult&)> onResult;

    const std::optional<std::string>& pathBeingLoaded() const { return pathBeingLoaded_; }
    // A load for this view's capture is still to answer.
    bool isWaiting() const { return ticket_ != nullptr; }
    const QImage& picture() const { return picture_; }
    const QString& placeholder() const { return placeholder_; }
    const QString& problem() const { return problem_; }

    // Draws the thumbnail into `target` of another painter (a card draws its own top this way).
    void paintThumbnail(QPainter& painter, const QRect& target, double radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void show(const ThumbnailResult& result);

    ThumbnailStore* store_;
    std::optional<std::string> pathBeingLoaded_;
    ThumbnailStore::Ticket ticket_;
    QImage picture_;
    QPixmap scaled_;  // the picture at the view's size, made once per size
    QString placeholder_;
    QString problem_;
    double radius_ = 8;
};

} // namespace brimlark
