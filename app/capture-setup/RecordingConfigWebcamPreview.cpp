/*
 * Draws a live camera bubble and a fitted, rounded image view. A request settles the permission
 * first, then resolves and opens a camera, and hands the old and the new session together to
 * WebcamSessionStarter. Pictures arrive tagged with the id of their session and cause a repaint
 * when that session is still the held one. The session, its device id and the newest picture are
 * replaced or cleared together, so whatever arrives late can be checked against them. Painting
 * depends only on the shape, the placeholder flag and the newest picture.
 */
#include "RecordingConfigWebcamPreview.h"

#include "RecordingConfigLayout.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"
#include "app/core/DiagnosticLog.h"
#include "app/core/MainThread.h"
#include "app/core/WorkerPool.h"
#include "app/recorder-client/CameraDevices.h"
#include "app/recorder-client/CameraPictureFeed.h"
#include "app/recorder-client/WebcamSessionStarter.h"
#include "platform/camera/CameraPreview.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/system/Permissions.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>

#include <cerrno>

namespace brimlark {

namespace {

const QColor kContentColour = QColor::fromRgbF(0.16f, 0.17f, 0.21f, 1.0f);
const QColor kPlaceholderColour = QColor::fromRgbF(0.22f, 0.24f, 0.30f, 1.0f);
constexpr double kShadowOpacity = 0.45;
constexpr int kShadowRadius = 12;
constexpr double kShadowDrop = 3;  // downwards

// Serves both the clip and every shadow ring, so the shadow follows the bubble's shape. The corner
// radius is worked out from the bounds passed in, so a larger ring gets a radius for its own size;
// a circle in bounds that are not square comes out as an ellipse.
QPainterPath shapePath(WebcamShapePreset shape, const QRectF& bounds) {
    QPainterPath path;
    if (shape == WebcamShapePreset::circle) {
        path.addEllipse(bounds);
    } else {
        const double r = RecordingConfigLayout::bubbleCornerRadius(shape, {bounds.width(), bounds.height()});
        path.addRoundedRect(bounds, r, r);
    }
    return path;
}

} // namespace

RecordingConfigWebcamPreview::RecordingConfigWebcamPreview(platform::PermissionProvider& permissions, QWidget* parent)
    : QWidget(parent), m_permissions(permissions),
      m_captureQueue(std::make_shared<SerialQueue>("brimlark.recording-config.webcam-preview")) {
    // Clicks and drags go to whatever lies beneath, although the bubble covers part of the image
    // view.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Webcam preview"));
}

// No receiver is passed and the callback is empty, because nothing may come back to this object
// once it is gone.
RecordingConfigWebcamPreview::~RecordingConfigWebcamPreview() {
    // The queue stops the session after this view is gone: it holds the session itself.
    if (m_session)
        WebcamSessionStarter::transition(m_session, nullptr, "camera", m_captureQueue, static_cast<QObject*>(nullptr), [] {});
}

void RecordingConfigWebcamPreview::setShapePreset(WebcamShapePreset shape) {
    if (shape == m_shape) return;
    m_shape = shape;
    update();
}

// The inverse of bubbleFrame, so the two margins must change together. A bubble of 100 x 100 at
// (50, 40) gives a widget of 132 x 132 at (34, 24).
void RecordingConfigWebcamPreview::setBubbleFrame(const QRect& frame) {
    setGeometry(frame.adjusted(-shadowMargin, -shadowMargin, shadowMargin, shadowMargin));
}

QRect RecordingConfigWebcamPreview::bubbleFrame() const {
    return geometry().adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
}

std::uint64_t RecordingConfigWebcamPreview::sessionID() const { return m_session ? m_session->id() : 0; }

void RecordingConfigWebcamPreview::startOrReconfigure(const std::optional<std::string>& deviceID) {
    assertMainThread();
    using platform::PermissionKind;
    using platform::PermissionState;
    const PermissionState state = m_permissions.status(PermissionKind::camera).state;
    if (state == PermissionState::notDetermined) {
        // Asking may open the device: off the main thread.
        auto* permissions = &m_permissions;
        // The worker is given only the provider, by plain pointer, so the provider has to outlive
        // the request; the widget itself is used in the second function alone.
        WorkerPool::shared().runThen(
            this, [permissions] { return permissions->request(PermissionKind::camera).state; },
            [this, deviceID](Outcome<PermissionState> answer) {
                // A request that failed to run counts as a refusal.
                if (answer.succeeded() && answer.get() == PermissionState::granted) configureSession(deviceID);
                else showPlaceholder();
            });
        return;
    }
    if (state == PermissionState::granted) configureSession(deviceID);
    else showPlaceholder();  // denied or restricted: nothing to log
}

// Ends with the requested camera shown or with none: when the id does not resolve or the device
// does not open, teardown also stops the camera shown until then, so its picture is not mistaken
// for the one asked for.
void RecordingConfigWebcamPreview::configureSession(const std::optional<std::string>& deviceID) {
    const auto device = CameraDevices::resolve(deviceID);
    if (!device) {
        logDiagnostic(QString::asprintf("[webcam] config preview: no camera resolves for id=%s",
                                        deviceID ? deviceID->c_str() : "default"));
        teardown();
        return;
    }
    // Asked before opening: a camera our own session holds could not be opened a second time.
    if (m_session && m_currentDeviceID == device->uniqueID) {
        showPreview();
        return;
    }
    std::shared_ptr<platform::CameraSession> session;
    try {
        session = platform::openCamera(*device);
    } catch (const Error& error) {
        if (error.code() == EBUSY)
            logDiagnostic(QString::asprintf("[webcam] config preview: session rejected input for %s (in use elsewhere?)",
                                            device->localizedName.c_str()));
        else if (error.code() != EACCES)  // refused access is denied permission: nothing to log
            logDiagnostic(QString::asprintf("[webcam] config preview: input for %s failed: %s",
                                            device->localizedName.c_str(), error.message().c_str()));
        teardown();
        return;
    }
    // The size and the picture feed are set before the session goes to the starter below.
    session->setSize(platform::previewFrameSize(session->sizes()));
    const std::uint64_t id = session->id();
    // The captured id lets acceptPicture tell this session's pictures from those of its
    // predecessor; the QPointer covers a picture that arrives after the widget is gone.
    feedPictures(*session, this, [self = QPointer<RecordingConfigWebcamPreview>(this), id](QImage picture) {
        if (self) self->acceptPicture(id, std::move(picture));
    });
    // The members are switched before the transition is requested. From here on the old session's
    // pictures fail the id check, and the failure callback already finds the new device id to
    // compare with.
    auto previous = std::move(m_session);
    m_session = session;
    m_currentDeviceID = device->uniqueID;
    m_picture = QImage();
    const std::string expected = device->uniqueID;
    const QPointer<RecordingConfigWebcamPreview> self(this);
    // A failure of a camera the user has already left changes nothing.
    WebcamSessionStarter::transition(previous, session, device->localizedName, m_captureQueue, this, [self, expected] {
        if (self && self->m_currentDeviceID == expected) self->teardown();
    });
    // Until the first picture arrives the placeholder is still painted, because paintEvent also
    // tests for a null picture.
    showPreview();
}

// Drops pictures that were under way when their session was replaced or torn down; without the id
// check an old frame would reappear after m_picture had been cleared.
void RecordingConfigWebcamPreview::acceptPicture(std::uint64_t sessionID, QImage picture) {
    if (!m_session || m_session->id() != sessionID || picture.isNull()) return;
    m_picture = std::move(picture);
    update();
}

void RecordingConfigWebcamPreview::teardown() {
    // Moved out first, so the members are already empty when the starter is called. With no
    // session held, this only clears the state and repaints.
    auto session = std::move(m_session);
    m_session.reset();
    m_currentDeviceID.reset();
    m_picture = QImage();
    if (session) WebcamSessionStarter::transition(session, nullptr, "camera", m_captureQueue, this, [] {});
    showPlaceholder();
}

void RecordingConfigWebcamPreview::showPlaceholder() {
    m_showingPlaceholder = true;
    update();
}

void RecordingConfigWebcamPreview::showPreview() {
    m_showingPlaceholder = false;
    update();
}

void RecordingConfigWebcamPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF b = QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
    // Nothing is left to paint once the margins use up the widget: a width of 32 leaves a bubble
    // of 0.
    if (b.width() < 1 || b.height() < 1) return;
    const QPainterPath outline = shapePath(m_shape, b);

    // A soft shadow: the outline grown step by step, each ring a little more transparent.
    painter.setPen(Qt::NoPen);
    // The widest ring is drawn first and the rings overlap, so the darkness builds up towards the
    // bubble. Ring 12 reaches 6 pixels out on each side with an opacity of about 0.0007, ring 1
    // half a pixel with about 0.096. With the drop of 3 the shadow ends 9 pixels below the bubble,
    // inside the margin of 16; a larger radius or drop must still fit there.
    for (int grow = kShadowRadius; grow >= 1; --grow) {
        const double fade = 1.0 - double(grow) / (kShadowRadius + 1);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, float(kShadowOpacity * fade * fade / 4)));
        const QRectF ring = b.adjusted(-grow / 2.0, -grow / 2.0 + kShadowDrop, grow / 2.0, grow / 2.0 + kShadowDrop);
        painter.drawPath(shapePath(m_shape, ring));
    }

    painter.save();
    // Set only after the shadow, which lies mostly outside the outline and would be cut away. The
    // restore at the end removes both the clip and the mirroring.
    painter.setClipPath(outline);
    // Mirrored left to right, like a mirror: the picture, the placeholder and its glyph alike.
    painter.translate(b.center().x(), 0);
    // With the two shifts around it this flips about the bubble's centre line: in a widget 132
    // wide the centre is 66, so x = 16 lands on 116 and the bubble covers the same area as before.
    painter.scale(-1, 1);
    painter.translate(-b.center().x(), 0);
    painter.fillRect(b, kContentColour);
    if (m_showingPlaceholder || m_picture.isNull()) {
        painter.fillRect(b, kPlaceholderColour);
        const Rect glyph = RecordingConfigLayout::glyphRect({b.width(), b.height()});
        const QRectF target(b.x() + glyph.x, b.y() + glyph.y, glyph.width, glyph.height);
        const QPixmap symbol = symbolPixmap(QStringLiteral("video.fill"), target.size().toSize(), Qt::white,
                                            devicePixelRatioF());
        painter.setOpacity(0.85);
        if (!symbol.isNull()) {
            // The pixmap is made for the screen's pixel ratio, so its size in logical units is
            // what has to be fitted, while the source rectangle below is in real pixels.
            const QSizeF fitted = QSizeF(symbol.deviceIndependentSize()).scaled(target.size(), Qt::KeepAspectRatio);
            painter.drawPixmap(QRectF(target.center().x() - fitted.width() / 2, target.center().y() - fitted.height() / 2,
                                      fitted.width(), fitted.height()),
                               symbol, QRectF(symbol.rect()));
        }
        painter.setOpacity(1);
    } else {
        // Fills the bubble and lets the clip cut the excess: a 1280 x 720 picture in a 100 x 100
        // bubble is drawn about 178 x 100, losing some 39 on the left and on the right.
        const QSizeF filled = QSizeF(m_picture.size()).scaled(b.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(b.center().x() - filled.width() / 2, b.center().y() - filled.height() / 2,
                                 filled.width(), filled.height()),
                          m_picture);
    }
    painter.restore();
}

// ---- the image view --------------------------------------------------------------------------

LayoutObservingImageView::LayoutObservingImageView(QWidget* parent) : QWidget(parent) {
    // The layout alone decides the size; the image has no say in it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void LayoutObservingImageView::setImage(QImage image) {
    m_image = std::move(image);
    update();
}

// Only a change of size gets here. A new image repaints without calling onLayout, so code that
// depends on where the image lies must also act after setImage.
void LayoutObservingImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (onLayout) onLayout();
}

void LayoutObservingImageView::paintEvent(QPaintEvent*) {
    if (m_image.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    // The rounding belongs to the view, not to the fitted image: an image that leaves bars at the
    // sides may not reach the rounded corners at all.
    clip.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.setClipPath(clip);
    const Rect fitted = RecordingConfigLayout::fittedRect({double(m_image.width()), double(m_image.height())},
                                                          {0, 0, double(width()), double(height())});
    // Centred, so the y-up rectangle is the same rectangle drawn top-down.
    painter.drawImage(QRectF(fitted.x, fitted.y, fitted.width, fitted.height), m_image);
}

} // namespace brimlark
