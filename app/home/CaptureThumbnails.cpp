#include "app/home/CaptureThumbnails.h"

#include "app/controls/Theme.h"
#include "app/core/WorkerPool.h"
#include "app/home/HomeRules.h"
#include "platform/desktop/NamedFile.h"
#include "platform/media/MovieReader.h"
#include "platform/media/PlaybackDecoder.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

#include <filesystem>

#include <sys/stat.h>

namespace brimlark {

namespace {

// A screenshot larger than this is not decoded at all (a 30000 x 30000 picture would need 3.6 GB).
constexpr qint64 kMaximumScreenshotPixels = 120'000'000;
constexpr int kDecodeAllocationLimitMiB = 512;
// The movie's picture at 1 s, or the key frame before it.
constexpr double kMovieThumbnailSeconds = 1.0;
// A view lower than this (a row's square) shows the letter alone.
constexpr int kProblemMinimumHeight = 100;

QSize fitted(QSize size, QSize box) {
    if (size.width() <= box.width() && size.height() <= box.height()) return size;
    return size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

} // namespace

std::optional<ThumbnailKey> thumbnailKey(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return ThumbnailKey{path, std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                        std::int64_t(info.st_size)};
}

QImage decodeScreenshotThumbnail(const std::string& path, QSize maxSize) {
    QFile file;
    if (!platform::openNamedFile(file, path) || file.size() == 0) return {};
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kDecodeAllocationLimitMiB);
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > kMaximumScreenshotPixels) return {};
    reader.setScaledSize(fitted(size, maxSize));
    QImage picture = reader.read();
    if (picture.isNull()) return {};
    // An orientation tag may have turned it after scaling; keep within the box either way.
    if (picture.width() > maxSize.width() || picture.height() > maxSize.height()) {
        picture = picture.scaled(maxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return picture.convertToFormat(QImage::Format_RGB32);
}

ThumbnailResult loadCaptureThumbnail(CaptureKind kind, const std::string& path, const ThumbnailDiskCache& cache) {
    ThumbnailResult result;
    const auto key = thumbnailKey(path);
    if (!key) return result;
    // The cache knows files by their absolute path and their modification time in seconds.
    std::error_code error;
    const std::string absolute = std::filesystem::absolute(path, error).lexically_normal().string();
    const std::int64_t modifiedSeconds = key->modifiedNanoseconds / 1'000'000'000;
    if (!error) {
        if (auto kept = cache.read(absolute, modifiedSeconds);
            kept && (kind == CaptureKind::screenshot || kept->movieSeconds)) {
            result.picture = std::move(kept->picture);
            result.durationSeconds = kept->movieSeconds;
            return result;
        }
    }
    if (kind == CaptureKind::screenshot) {
        result.picture = decodeScreenshotThumbnail(path);
    } else {
        try {
            // One reader, one decode: the key frame at or before the poster's time is picture enough
            // for a card, and the reader knows the movie's length from its tracks.
            const auto still = platform::frameAt(path, kMovieThumbnailSeconds, kMovieThumbnailSeconds,
                                                 {kThumbnailMaximumSize.width(), kThumbnailMaximumSize.height()});
            result.durationSeconds = still.movieSeconds;
            if (still.width > 0 && still.height > 0 &&
                still.bgra.size() == std::size_t(still.width) * std::size_t(still.height) * 4) {
                // BGRA bytes are ARGB32 words on this little-endian machine.
                result.picture = QImage(still.bgra.data(), still.width, still.height, still.width * 4,
                                        QImage::Format_RGB32)
                                     .copy();
            }
        } catch (const std::exception&) {
            // Not a movie we read: no picture, and no length either. The card says why in the
            // review window's words: its player opens a file with this decoder and shows the
            // refusal as it is. One the decoder takes (sound alone, say) plays there: no words.
            try {
                [[maybe_unused]] const platform::PlaybackDecoder opened(
                    {.path = path, .sound = platform::AudioOutputFormat{}}, [](const AudioBuffer&, std::uint64_t) {});
            } catch (const std::exception& refusal) {
                result.problem = refusal.what();
            }
        }
    }
    // Written only for the file version read: one changed meanwhile gets a new entry next time.
    if (!result.picture.isNull() && !error && thumbnailKey(path) == key)
        cache.write(absolute, modifiedSeconds, {result.picture, result.durationSeconds});
    return result;
}

ThumbnailResult loadCaptureThumbnail(CaptureKind kind, const std::string& path) {
    static const ThumbnailDiskCache cache = ThumbnailDiskCache::user();
    return loadCaptureThumbnail(kind, path, cache);
}

ThumbnailStore& ThumbnailStore::shared() {
    // Lives as long as the process: cards of any window may ask it until the end.
    static auto* store = new ThumbnailStore(Options{});
    return *store;
}

ThumbnailStore::ThumbnailStore(Options options) : options_(std::move(options)) {}

ThumbnailStore::~ThumbnailStore() = default;

std::optional<ThumbnailResult> ThumbnailStore::cached(const ThumbnailKey& key) {
    const auto found = kept_.find(key);
    if (found == kept_.end()) return std::nullopt;
    recency_.splice(recency_.begin(), recency_, found->second.use);
    return found->second.result;
}

ThumbnailStore::Ticket ThumbnailStore::request(CaptureKind kind, const ThumbnailKey& key,
                                               std::function<void(const ThumbnailResult&)> done) {
    assertMainThread();
    auto waiter = std::make_shared<Waiter>(Waiter{std::move(done)});
    auto& pending = pending_[key];
    if (!pending.running && !pending.requested) {
        pending.kind = kind;
        pending.requested = true;
        queue_.push_back(key);
    }
    pending.waiters.push_back(waiter);
    pump();
    return waiter;
}

void ThumbnailStore::prefetch(std::vector<std::pair<CaptureKind, ThumbnailKey>> files) {
    assertMainThread();
    for (const ThumbnailKey& key : background_) {
        const auto found = pending_.find(key);
        if (found == pending_.end()) continue;
        found->second.prefetched = false;
        if (!found->second.running && !found->second.requested) pending_.erase(found);
    }
    background_.clear();
    for (auto& [kind, key] : files) {
        if (kept_.contains(key) || made_.contains(key)) continue;
        auto& pending = pending_[key];
        if (pending.running || pending.prefetched) continue;
        if (!pending.requested) pending.kind = kind;
        pending.prefetched = true;
        background_.push_back(std::move(key));
    }
    pump();
}

void ThumbnailStore::pump() {
    while (running_ < options_.maximumLoads && (!queue_.empty() || !background_.empty())) {
        const bool requested = !queue_.empty();
        auto& from = requested ? queue_ : background_;
        const ThumbnailKey key = from.front();
        from.pop_front();
        auto found = pending_.find(key);
        if (found == pending_.end() || found->second.running) continue;
        Pending& pending = found->second;
        (requested ? pending.requested : pending.prefetched) = false;
        auto& waiters = pending.waiters;
        std::erase_if(waiters, [](const std::weak_ptr<Waiter>& waiter) { return waiter.expired(); });
        // A request nobody waits for any longer is dropped, unless its background turn is still to come.
        if (requested && waiters.empty()) {
            if (!pending.prefetched) pending_.erase(found);
            continue;
        }
        pending.requested = pending.prefetched = false;
        pending.running = true;
        ++running_;
        ++loadsStarted_;
        // Decoding yields to the main thread, cards on screen included: at the same priority, on
        // two cores, the loads took the main thread's turn for a tenth of a second while the first
        // screen was laid out and painted. Cards on screen still go first, from the front of the queue.
        WorkerPool::background().runThen(
            this, [loader = options_.loader, kind = pending.kind, path = key.path] { return loader(kind, path); },
            [this, key](Outcome<ThumbnailResult> outcome) {
                ThumbnailResult result;
                if (outcome.succeeded()) result = std::move(outcome.get());
                finished(key, std::move(result));
            });
    }
}

void ThumbnailStore::finished(const ThumbnailKey& key, ThumbnailResult result) {
    --running_;
    std::vector<std::shared_ptr<Waiter>> live;
    if (const auto found = pending_.find(key); found != pending_.end()) {
        for (const auto& weak : found->second.waiters) {
            if (auto waiter = weak.lock()) live.push_back(std::move(waiter));
        }
        pending_.erase(found);
    }
    // A picture nobody waits for went to the disk cache; memory keeps only what is on screen. A
    // failure is kept (it costs nothing), so a broken file is not read again until it changes.
    if (!live.empty() || result.picture.isNull()) keep(key, result);
    if (!result.picture.isNull()) made_.insert(key);
    for (const auto& waiter : live) waiter->done(result);
    pump();
}

void ThumbnailStore::keep(const ThumbnailKey& key, const ThumbnailResult& result) {
    const std::size_t bytes = std::size_t(result.picture.sizeInBytes()) + sizeof(Kept) + key.path.size();
    if (const auto old = kept_.find(key); old != kept_.end()) {
        bytesHeld_ -= old->second.bytes;
        recency_.erase(old->second.use);
        kept_.erase(old);
    }
    recency_.push_front(key);
    kept_.emplace(key, Kept{result, bytes, recency_.begin()});
    bytesHeld_ += bytes;
    while (bytesHeld_ > options_.byteBudget && recency_.size() > 1) {
        const auto oldest = kept_.find(recency_.back());
        bytesHeld_ -= oldest->second.bytes;
        kept_.erase(oldest);
        recency_.pop_back();
    }
}

ThumbnailView::ThumbnailView(QWidget* parent, ThumbnailStore* store)
    : QWidget(parent), store_(store ? store : &ThumbnailStore::shared()) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ThumbnailView::setCornerRadius(double radius) {
    radius_ = radius;
    update();
}

void ThumbnailView::configure(const Capture& capture) {
    assertMainThread();
    placeholder_ = placeholderLetter(capture.fileName);
    problem_.clear();
    picture_ = QImage();
    scaled_ = QPixmap();
    ticket_.reset();
    pathBeingLoaded_ = capture.path;
    update();
    const auto key = thumbnailKey(capture.path);
    if (!key) return;
    if (const auto kept = store_->cached(*key)) return show(*kept);
    const std::string path = capture.path;
    ticket_ = store_->request(capture.kind, *key, [this, path](const ThumbnailResult& result) {
        // Only the latest configure may set the picture.
        if (pathBeingLoaded_ == path) show(result);
    });
}

void ThumbnailView::show(const ThumbnailResult& result) {
    ticket_.reset();
    picture_ = result.picture;
    problem_ = QString::fromStdString(result.problem);
    scaled_ = QPixmap();
    update();
    if (onResult) onResult(result);
}

void ThumbnailView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintThumbnail(painter, rect(), radius_);
}

void ThumbnailView::paintThumbnail(QPainter& painter, const QRect& target, double radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(target), radius, radius);
    painter.setClipPath(outline, Qt::IntersectClip);
    painter.fillRect(target, QColor::fromRgbF(0.12f, 0.12f, 0.14f));
    if (!picture_.isNull() && !target.isEmpty()) {
        const qreal ratio = painter.device()->devicePixelRatioF();
        const QSize pixels = target.size() * ratio;
        if (scaled_.isNull() || scaled_.size() != pixels) {
            // Aspect fill: scaled to cover, then the middle cut out. Made once per size.
            const QImage cover = picture_.scaled(pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            const QRect middle((cover.width() - pixels.width()) / 2, (cover.height() - pixels.height()) / 2,
                               pixels.width(), pixels.height());
            scaled_ = QPixmap::fromImage(cover.copy(middle));
            scaled_.setDevicePixelRatio(ratio);
        }
        painter.drawPixmap(target.topLeft(), scaled_);
    } else {
        painter.setPen(QColor::fromRgbF(1, 1, 1, 0.65f));
        QFont font = painter.font();
        font.setPixelSize(18);
        font.setBold(true);
        painter.setFont(font);
        // A reason needs a card's room: the letter moves up and the reason wraps under it.
        const bool withProblem = !problem_.isEmpty() && target.height() >= kProblemMinimumHeight;
        const QRect letter = withProblem ? QRect(target.left(), target.top() + 12, target.width(), 36) : target;
        painter.drawText(letter, Qt::AlignCenter | Qt::TextSingleLine, placeholder_);
        if (withProblem) {
            font.setPixelSize(11);
            font.setBold(false);
            painter.setFont(font);
            // Between words where it can, anywhere in a long path.
            QTextOption wrapping(Qt::AlignHCenter | Qt::AlignTop);
            wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            painter.save();
            painter.setClipRect(target.adjusted(12, 0, -12, -8), Qt::IntersectClip);
            painter.drawText(QRectF(target.adjusted(12, 12 + 36 + 4, -12, -8)), problem_, wrapping);
            painter.restore();
        }
    }
    painter.restore();
}

} // namespace brimlark
