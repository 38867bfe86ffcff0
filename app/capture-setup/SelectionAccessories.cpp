/*
 * Keeps the camera bubble, controls island and framed preview in step with a recording overlay's
 * selection. An event filter on the view triggers the updates, as do a newly applied aspect preset
 * and the island's option changes; each update reads the selection afresh from the view's model.
 * The current options come from the island once it exists and from the initial options before
 * that, while the frame style is read from the initial options throughout. Hiding the overlay or
 * destroying this object closes the preview.
 */
#include "SelectionAccessories.h"

#include "SelectionOverlayView.h"
#include "ScreenHelpers.h"
#include "platform/capture/KeptWindowPictures.h"
#include "app/controls/Theme.h"
#include "app/core/WebcamGeometry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>

namespace brimlark {

SelectionAccessories* SelectionAccessories::install(SelectionOverlayView& view,
                                                    std::optional<RecordingOptions> initialOptions,
                                                    std::vector<AudioDevice> audioDevices) {
    if (view.model().mode() != SelectionMode::recording) return nullptr;
    // Not leaked: the constructor passes the view as QObject parent, so the view deletes it. The
    // same parent link is how of() finds it again.
    return new SelectionAccessories(view, std::move(initialOptions), std::move(audioDevices));
}

SelectionAccessories* SelectionAccessories::of(const QWidget* view) {
    return view ? view->findChild<SelectionAccessories*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

SelectionAccessories::SelectionAccessories(SelectionOverlayView& view, std::optional<RecordingOptions> initialOptions,
                                           std::vector<AudioDevice> audioDevices)
    : QObject(&view), m_view(view), m_initialOptions(std::move(initialOptions)),
      m_audioDevices(std::move(audioDevices)) {
    const QPointer<QWidget> overlayView(&view);
    makeFramePreview = [overlayView](const FrameStyle& style) {
        // The overlay itself stays out of the snapshot too: the preview shows the screen it covers.
        return FramePreviewWindow::create(style, FramePreviewWindow::systemServices([overlayView] {
            // Built anew whenever the preview asks, since the overlay may have no native window
            // yet when this is set up. internalWinId() reports 0 in that case, where winId() would
            // create the window.
            std::vector<std::uint32_t> ids;
            const QWidget* overlay = overlayView ? overlayView->window() : nullptr;
            if (overlay && overlay->internalWinId()) ids.push_back(static_cast<std::uint32_t>(overlay->internalWinId()));
            return ids;
        }));
    };
    // Before the overlay covers the screen: the preview's snapshots leave the overlay out and need
    // the pictures of the windows it covers.
    const bool previews = m_initialOptions && m_initialOptions->frameStyle && m_initialOptions->frameStyle->enabled;
    // Held as long as a preview may need them and released in closeFramePreview().
    if (previews && QGuiApplication::platformName() == QLatin1String("xcb"))
        m_keptPictures = std::make_unique<platform::KeptWindowPictures>();
    view.installEventFilter(this);
    connect(&view, &SelectionOverlayView::aspectPresetApplied, this, [this] {
        updateWebcamBubble();
        updateFramePreview();
    });
    // A view already on screen has no Show event to come, so the island is installed here;
    // otherwise the event filter does it.
    if (view.isVisible()) installRecordingIslandIfNeeded();
}

std::optional<RecordingOptions> SelectionAccessories::options() const {
    if (m_island) return m_island->snapshot();
    return m_initialOptions;
}

// Returns false in every case, so the view still receives its events. The filter runs before the
// view's own handling, which is why the updates that need the new selection are queued with a zero
// timer. The timers name this object as context and so are dropped if it is destroyed first.
bool SelectionAccessories::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &m_view) return false;
    switch (event->type()) {
    case QEvent::Show: installRecordingIslandIfNeeded(); break;
    case QEvent::Hide: closeFramePreview(); break;  // the overlay is going away
    // The island depends only on the view's width, so it is placed at once; the fall-through then
    // queues the bubble update for the new size.
    case QEvent::Resize: placeIsland(); [[fallthrough]];
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove: {
        // A drag moves or resizes the selection: a preview shown follows it at once.
        const bool dragging =
            event->type() == QEvent::MouseMove && static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton;
        // After the view has handled it, so the selection is the new one.
        QTimer::singleShot(0, this, [this, dragging] {
            updateWebcamBubble();
            if (dragging && m_framePreview) updateFramePreview();
        });
        break;
    }
    case QEvent::MouseButtonRelease:
        // Unlike a move, a release may also create the preview, so it first appears when a drag
        // ends and not in the middle of one.
        QTimer::singleShot(0, this, [this] {
            updateWebcamBubble();
            updateFramePreview();
        });
        break;
    default: break;
    }
    return false;
}

void SelectionAccessories::installRecordingIslandIfNeeded() {
    assertMainThread();
    // Repeated Show events reach this point, and the test on m_island keeps a second island from
    // being made.
    if (m_island || !m_initialOptions) return;
    if (m_view.model().style() == RecordingOverlayStyle::classicIsland) {
        m_island = new RecordingControlsIsland(*m_initialOptions, m_audioDevices, &m_view);
        const QPointer<SelectionAccessories> self(this);
        m_island->onOptionsChanged = [self] {
            if (!self) return;
            self->updateWebcamBubble();
            self->updateFramePreview();
        };
        m_island->show();
        placeIsland();
    }
    // Outside the island test, so the other overlay styles get their bubble too.
    updateWebcamBubble();
}

// The preview is made without the view as parent, so it has to be closed explicitly.
SelectionAccessories::~SelectionAccessories() { closeFramePreview(); }

void SelectionAccessories::placeIsland() {
    if (!m_island) return;
    // Sized before it is moved, because centring uses its width: an island 600 wide in a view of
    // 1920 lands at x 660.
    m_island->adjustSize();
    m_island->move((m_view.width() - m_island->width()) / 2, islandTopInset);
    m_island->raise();
}

void SelectionAccessories::updateWebcamBubble() {
    const auto current = options();
    if (!current) return;
    if (!current->webcamEnabled) {
        if (m_bubble) {
            m_bubble->stopCamera();
            // Deleting clears the QPointer, so switching the camera on again builds a new bubble
            // and starts its device afresh.
            delete m_bubble.data();
        }
        return;
    }
    if (!m_bubble) {
        m_bubble = new SelectionWebcamBubble(&m_view);
        const std::string& id = current->webcamDeviceId;
        // An empty id means that no particular device was chosen and is passed on as none.
        m_bubble->startCamera(id.empty() ? std::nullopt : std::optional<std::string>(id));
    }
    m_bubble->shapePreset = webcamShapeOrCircle(current->webcamShape);
    m_bubble->update();
    const auto selection = m_view.model().currentSelection();
    // Without a selection the bubble is only hidden. It stays in place for the next selection, and
    // stopCamera() is not called.
    if (!selection) {
        m_bubble->hide();
        return;
    }
    const Rect frame =
        WebcamGeometry::selectionBubbleFrame(*selection, current->webcamSize, current->webcamShape, current->webcamPosition);
    m_bubble->setGeometry(m_view.toQt(frame).toRect());
    m_bubble->show();
    // The bubble may overlap the island when the selection reaches the top of the screen; raising
    // the island keeps its controls reachable.
    if (m_island) m_island->raise();
}

} // namespace brimlark

namespace brimlark {

std::optional<Rect> SelectionAccessories::globalSelection() const {
    const auto selection = m_view.model().currentSelection();
    if (!selection) return std::nullopt;
    // View to window to screen (Qt's y-down global space), then into the y-up space.
    const QRectF local = m_view.toQt(*selection);
    const QPointF origin = m_view.mapToGlobal(QPointF(0, 0));
    const double top = origin.y() + local.y();
    // For a view filling a 1080-high primary, a selection at y 200 with height 300 has its top at
    // 580 in Qt's space, and 1080 - 580 - 300 gives 200 again. On a screen starting at x 1920, x
    // 100 becomes 2020.
    return Rect{origin.x() + local.x(), primaryScreenBottom() - top - local.height(), local.width(), local.height()};
}

void SelectionAccessories::updateFramePreview() {
    assertMainThread();
    // The initial options decide: the island does not change the frame style.
    const std::optional<FrameStyle> style = m_initialOptions ? m_initialOptions->frameStyle : std::nullopt;
    const auto selection = globalSelection();
    // The visibility test also stops an update queued before the overlay was hidden from opening a
    // preview after closeFramePreview() has run.
    if (style && style->enabled && selection && m_view.isVisible()) {
        if (!m_framePreview && makeFramePreview) m_framePreview = makeFramePreview(*style);
        if (m_framePreview) m_framePreview->update(*selection, *style);
        return;
    }
    // Ordered out and not closed, so the same preview can serve the next selection.
    if (m_framePreview) m_framePreview->orderOut();
}

// Runs on Hide and again from the destructor; the second run finds the pointers empty and does
// nothing.
void SelectionAccessories::closeFramePreview() {
    if (m_framePreview) m_framePreview->close();
    m_framePreview = nullptr;
    m_keptPictures.reset();
}

} // namespace brimlark
