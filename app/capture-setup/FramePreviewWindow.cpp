/*
 * Shows a framed picture of a screen area in a window placed over that area. An update recomposes
 * from the kept snapshot when the selection is the one it was taken for; otherwise it asks for a
 * new snapshot, whose callback stores it, recomposes and starts another if the wanted selection
 * has moved on. Composing renders at a capped size while placing uses the uncapped framed size,
 * and painting scales the one to the other. The controller's state belongs to the main thread; the
 * screen grab runs on a worker from copied values.
 */
#include "FramePreviewWindow.h"

#include "ScreenHelpers.h"
#include "app/composition/FrameStyleRenderer.h"
#include "app/controls/CaptureExclusion.h"
#include "app/controls/Theme.h"
#include "app/core/MainThread.h"
#include "app/core/WorkerPool.h"
#include "app/recording-surfaces/FloatingSurface.h"
#include "app/recording-surfaces/SurfaceGeometry.h"
#include "platform/capture/ScreenSnapshot.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace brimlark {

namespace FramePreviewGeometry {

// A padding that is not finite counts as 0. An 800 by 600 selection with padding 0.1 gets 60 on
// every side, which makes 920 by 720.
Size framedSize(Size selection, const FrameStyle& style) {
    const double padding = std::isfinite(style.padding) ? std::clamp(style.padding, 0.0, 0.18) : 0.0;
    const double pad = std::min(selection.width, selection.height) * padding;
    return {selection.width + 2 * pad, selection.height + 2 * pad};
}

Size compositeSize(Size framed) {
    double width = framed.width, height = framed.height;
    // Taken before either side is scaled, so both shrink by the same factor: 2200 by 1000 becomes
    // 1100 by 500. A 2000 by 2 strip would round to 1100 by 1, and the lower limit lifts that to
    // 2.
    const double longer = std::max(width, height);
    if (longer > maxCompositeEdge) {
        width *= maxCompositeEdge / longer;
        height *= maxCompositeEdge / longer;
    }
    return {std::max(std::round(width), 2.0), std::max(std::round(height), 2.0)};
}

Rect displayRect(const Rect& screenRect, std::optional<double> firstScreenHeight) {
    const Rect r = screenRect.standardized();
    // Flips the y axis: with a first screen 1080 high, a selection at y 100 and 300 high has its
    // top edge at 400 and comes out at y 680.
    return {r.x, firstScreenHeight ? *firstScreenHeight - r.maxY() : 0.0, r.width, r.height};
}

Rect windowFrame(Size framed, const Rect& selection, const std::vector<Rect>& screens, std::optional<Rect> mainScreen) {
    const Rect target = selection.standardized();
    Rect screen = target;
    // The first listed screen that touches the selection is taken, however small the overlap, so
    // list order decides for a selection lying across two. With none touching, the main screen is
    // used, then the first listed, and without screens the selection bounds itself.
    const auto holding = std::find_if(screens.begin(), screens.end(), [&](const Rect& s) { return s.intersects(target); });
    if (holding != screens.end()) screen = *holding;
    else if (mainScreen) screen = *mainScreen;
    else if (!screens.empty()) screen = screens.front();
    screen = screen.standardized();

    // Starting at 1 means the frame can shrink but not grow, and the checks keep a zero side out
    // of the division. A framed size of 2400 by 1200 on a 1920 by 1080 screen allows 0.8 and 0.9;
    // the smaller wins and gives 1920 by 960.
    double scale = 1;
    if (framed.width > 0) scale = std::min(scale, screen.width / framed.width);
    if (framed.height > 0) scale = std::min(scale, screen.height / framed.height);
    const double width = framed.width * scale, height = framed.height * scale;
    // Centred on the selection, then kept inside the screen; the minimum edge wins when too large.
    double x = target.midX() - width / 2, y = target.midY() - height / 2;
    x = std::max(std::min(x, screen.maxX() - width), screen.minX());
    y = std::max(std::min(y, screen.maxY() - height), screen.minY());
    return {x, y, width, height};
}

} // namespace FramePreviewGeometry

namespace {

constexpr double kImageCornerRadius = 10;

// The preview's window: the composed image scaled to fit, in a card with rounded corners. Without
// a compositing manager the window is cut to that outline; the drop shadow needs one and is left out.
class FramePreviewSurface final : public FloatingSurface {
public:
    FramePreviewSurface()
        : FloatingSurface({.level = SurfaceLevel::floating,
                           .excludedFromCapture = true,
                           .clickThrough = true,
                           .cornerRadius = kImageCornerRadius}) {
        setWindowTitle(QStringLiteral("Frame Preview"));
        resize(320, 200);
    }

    void setImage(QImage image) {
        m_image = std::move(image);
        QWidget::update();
    }
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Source mode replaces the old pixels, where drawing transparent over them would change
        // nothing. Clearing comes before the null check so that a window without an image is
        // see-through.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (m_image.isNull()) return;
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), kImageCornerRadius, kImageCornerRadius);
        painter.setClipPath(clip);
        const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                            fitted.height());
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

// The QPointer becomes null by itself when the preview is destroyed, so it cannot be left
// dangling.
QPointer<FramePreviewWindow>& sharedPreview() {
    static QPointer<FramePreviewWindow> preview;
    return preview;
}

// Whole root pixels of a display rectangle, or none when it is not a usable area.
std::optional<Rect> wholePixels(const Rect& r) {
    const Rect s = r.standardized();
    for (const double v : {s.x, s.y, s.width, s.height})
        if (!std::isfinite(v) || std::abs(v) > 1'000'000) return std::nullopt;
    // Rounding comes before the size check, so a width of 0.4 becomes 0 and counts as no area.
    const Rect whole{std::round(s.x), std::round(s.y), std::round(s.width), std::round(s.height)};
    if (whole.width < 1 || whole.height < 1) return std::nullopt;
    return whole;
}

QImage toImage(const platform::ScreenPicture& picture) {
    // A QImage built over a buffer does not own it, so copy() is needed for the pixels to outlive
    // the picture. Rows are taken as four bytes a pixel with no gap between them.
    return QImage(picture.pixels.data(), picture.width, picture.height, picture.width * 4, QImage::Format_RGB32).copy();
}

} // namespace

FramePreviewWindow::Services FramePreviewWindow::systemServices(std::function<std::vector<std::uint32_t>()> alsoLeftOut) {
    Services services;
    services.snapshot = [alsoLeftOut](const Rect& displayRect, std::function<void(std::optional<QImage>)> done) {
        const auto area = wholePixels(displayRect);
        if (!area || QGuiApplication::platformName() != QLatin1String("xcb")) {
            // Posted rather than called here, so the caller has returned from its request before
            // the failure reaches it.
            postToMain(QCoreApplication::instance(), [done] { done(std::nullopt); });
            return;
        }
        // The window ids are gathered before the work is queued and handed over by value, so the
        // worker has no need to touch widgets.
        std::vector<std::uint32_t> leftOut = CaptureExclusion::excludedWindowIds();
        if (alsoLeftOut) {
            const auto more = alsoLeftOut();
            leftOut.insert(leftOut.end(), more.begin(), more.end());
        }
        WorkerPool::shared().runThen(
            QCoreApplication::instance(),
            [area = *area, leftOut = std::move(leftOut)] { return toImage(platform::grabScreenArea(area, leftOut)); },
            [done](Outcome<QImage> outcome) {
                if (outcome.succeeded()) done(std::move(outcome.get()));
                else done(std::nullopt);
            });
    };
    services.screens = [] {
        std::vector<Rect> frames;
        QScreen* primary = QGuiApplication::primaryScreen();
        if (primary) frames.push_back(screenFrame(primary));
        for (QScreen* screen : QGuiApplication::screens())
            if (screen != primary) frames.push_back(screenFrame(screen));
        return frames;
    };
    services.firstScreenHeight = []() -> std::optional<double> {
        // Qt's global space is the root window's, and the y-up origin is the primary's bottom edge.
        if (!QGuiApplication::primaryScreen()) return std::nullopt;
        return primaryScreenBottom();
    };
    services.mainScreen = []() -> std::optional<Rect> {
        const QWidget* active = QApplication::activeWindow();
        const QScreen* screen = active && active->screen() ? active->screen() : QGuiApplication::primaryScreen();
        if (!screen) return std::nullopt;
        return screenFrame(screen);
    };
    services.render = [](const QImage& content, Size size, const FrameStyle& style) {
        return FrameStyleRenderer::render(content, size, style);
    };
    return services;
}

FramePreviewWindow* FramePreviewWindow::create(const FrameStyle& style, Services services) {
    auto* preview = new FramePreviewWindow(style, std::move(services));
    // A later preview takes this place over; the earlier one stays alive until it is closed.
    sharedPreview() = preview;
    return preview;
}

FramePreviewWindow* FramePreviewWindow::shared() { return sharedPreview().data(); }

FramePreviewWindow::FramePreviewWindow(const FrameStyle& style, Services services)
    : m_services(std::move(services)), m_window(new FramePreviewSurface), m_currentStyle(style) {
    assertMainThread();
}

// The controller deletes its window here. If the window was destroyed first, the QPointer is null
// and the delete does nothing.
FramePreviewWindow::~FramePreviewWindow() {
    if (sharedPreview() == this) sharedPreview() = nullptr;
    delete m_window.data();
}

QWidget* FramePreviewWindow::window() const { return m_window.data(); }

bool FramePreviewWindow::isVisible() const { return m_window && m_window->isVisible(); }

QImage FramePreviewWindow::previewImage() const {
    // The cast holds because the constructor puts a FramePreviewSurface in m_window and nothing
    // reassigns it.
    const auto* surface = static_cast<const FramePreviewSurface*>(m_window.data());
    return surface ? surface->image() : QImage();
}

void FramePreviewWindow::orderOut() {
    if (m_window) m_window->orderOut();
}

void FramePreviewWindow::close() {
    assertMainThread();
    if (m_closed) return;
    m_closed = true;
    orderOut();
    if (sharedPreview() == this) sharedPreview() = nullptr;
    // Deferred so that callers still on the stack can finish with this object. Until it goes,
    // m_closed turns away further updates and a late snapshot.
    deleteLater();
}

void FramePreviewWindow::update(const Rect& selectionRect, const FrameStyle& style) {
    assertMainThread();
    if (m_closed) return;
    // Stored even when the selection turns out unusable, and read at composing time, so a snapshot
    // already in flight is drawn in the newest style.
    m_currentStyle = style;
    const Rect selection = selectionRect.standardized();
    // Not a number or endless on a side is no area to show either (it would frame to no size).
    const bool finite = std::isfinite(selection.x) && std::isfinite(selection.y) && std::isfinite(selection.width) &&
                        std::isfinite(selection.height);
    // A side of exactly 8 is enough, 7.9 hides the window.
    if (!finite || !(selection.width >= FramePreviewGeometry::minimumSelectionSide &&
                     selection.height >= FramePreviewGeometry::minimumSelectionSide)) {
        // With nothing wanted, a snapshot still in flight is kept when it arrives but is neither
        // shown nor followed by another.
        m_wantedSelection.reset();
        orderOut();
        return;
    }
    // Has to be set before capturing: captureSnapshot returns at once while another is in flight,
    // and the arrival then finds the newest selection here.
    m_wantedSelection = selection;
    if (m_cachedSnapshot && m_snapshotRect == selection) {
        recomposite(selection);
        return;
    }
    captureSnapshot(selection);
}

void FramePreviewWindow::captureSnapshot(const Rect& selection) {
    // One at a time: a selection that changes meanwhile is taken once this one is in.
    if (m_capturing) return;
    m_capturing = true;
    const int token = ++m_updateToken;
    const std::optional<double> firstHeight = m_services.firstScreenHeight();
    // The callback may run after the controller is gone, so it checks this pointer first. It then
    // clears m_capturing before handing the image on, because snapshotArrived may start the next
    // capture and would be turned away otherwise.
    const QPointer<FramePreviewWindow> self(this);
    m_services.snapshot(FramePreviewGeometry::displayRect(selection, firstHeight),
                        [self, token, selection](std::optional<QImage> image) {
                            if (!self) return;
                            self->m_capturing = false;
                            if (token == self->m_updateToken && !self->m_closed)
                                self->snapshotArrived(selection, std::move(image));
                        });
}

void FramePreviewWindow::snapshotArrived(const Rect& selection, std::optional<QImage> image) {
    // Composed meanwhile from the kept snapshot, the selection asked for last is newer than this
    // one, which is dropped. Otherwise this is the newest picture there is, shown where it was
    // taken, while a selection that moved on meanwhile (a drag) is taken next.
    const bool wantedShown = m_wantedSelection && m_cachedSnapshot && m_snapshotRect == m_wantedSelection;
    if (!wantedShown) {
        // A failed snapshot empties the cache, so the next update with the same selection asks
        // again instead of reusing it.
        m_cachedSnapshot = std::move(image);
        m_snapshotRect = selection;
        if (m_wantedSelection) recomposite(selection);
    }
    // Runs after the rectangle above is settled. Say A is kept, B is in flight and the selection
    // returns to A: B is dropped, A still matches, and no further capture starts.
    if (m_wantedSelection && m_snapshotRect != m_wantedSelection) captureSnapshot(*m_wantedSelection);
}

void FramePreviewWindow::recomposite(const Rect& selection) {
    if (!m_cachedSnapshot || m_cachedSnapshot->isNull() || !m_window) return;
    const Size framed = FramePreviewGeometry::framedSize({selection.width, selection.height}, m_currentStyle);
    const Size composite = FramePreviewGeometry::compositeSize(framed);
    static_cast<FramePreviewSurface*>(m_window.data())
        ->setImage(m_services.render(*m_cachedSnapshot, composite, m_currentStyle));
    // Image and place are set before the window is brought forward, so it does not first appear
    // with the previous picture or position.
    position(framed, selection);
    m_window->orderFront();
}

void FramePreviewWindow::position(Size framed, const Rect& selection) {
    if (!m_window) return;
    // The main screen service may be left unset; the other services are called without a check and
    // must be provided.
    const auto main = m_services.mainScreen ? m_services.mainScreen() : std::nullopt;
    const Rect frame = FramePreviewGeometry::windowFrame(framed, selection, m_services.screens(), main);
    m_placedFrame = frame;
    m_window->setGeometry(SurfaceSpace::current().toScreen(frame));
    // Paints a visible window at once instead of waiting for the event loop, so the new picture
    // goes with the new geometry.
    m_window->repaint();
}

} // namespace brimlark
