/*
 * Shows a live camera picture in one of three shapes and lets the pointer move, resize and close
 * the window around it. setDevice() opens a session and has its pictures delivered to
 * acceptPicture(), which keeps the latest one for paintEvent(); teardown() goes back to the
 * placeholder. The mouse handlers remember the pointer and the window frame at the press, compute
 * a new frame from them in y-up coordinates and hand it to the setWindowFrame callback. Changes
 * the user makes are reported through further callbacks, each tested before it is called.
 */
#include "WebcamBubbleView.h"

#include "SurfaceGeometry.h"
#include "app/controls/BrimlarkSlider.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"
#include "app/core/DiagnosticLog.h"
#include "app/core/MainThread.h"
#include "app/core/WebcamGeometry.h"
#include "app/recorder-client/CameraDevices.h"
#include "app/recorder-client/CameraPictureFeed.h"
#include "platform/camera/CameraPreview.h"
#include "app/recorder-client/WebcamSessionStarter.h"
#include "RecordingCore/WebcamBubbleShape.h"
#include "platform/foundation/SerialQueue.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>


namespace brimlark {

namespace {

using namespace WebcamGeometry;

constexpr int kChipSize = 32;
constexpr int kChipInset = 10;

// The close chip: a round translucent button with a cross, brighter while hovered.
class WebcamCloseButton final : public QWidget {
public:
    explicit WebcamCloseButton(QWidget* parent) : QWidget(parent) {
        setFixedSize(kChipSize, kChipSize);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QStringLiteral("Hide webcam"));
        setAttribute(Qt::WA_Hover);
    }
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool hovering = underMouse();
        painter.setPen(QPen(QColor(255, 255, 255, hovering ? 77 : 46), 0.5));
        painter.setBrush(QColor(255, 255, 255, hovering ? 56 : 36));
        // The quarter-pixel inset leaves room for half of the 0.5 pen, so the ring runs from 0 to
        // 32 without being cut off.
        painter.drawEllipse(QRectF(0.25, 0.25, kChipSize - 0.5, kChipSize - 0.5));
        painter.setOpacity(hovering ? 1.0 : 0.9);
        // The 14 px cross is centred in the 32 px chip: (32 - 14) / 2 = 9.
        painter.drawPixmap(9, 9, symbolPixmap(QStringLiteral("xmark"), QSize(14, 14), Qt::white));
    }
    void mousePressEvent(QMouseEvent* event) override {
        // Accepted, so the press doesn't go on to the bubble beneath, which would start a drag.
        event->accept();
        if (onClick) onClick();  // on the press, not the release
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
};

// The fade-strength control: a slider on a dark rounded plate.
class WebcamFadeIntensityControl final : public QWidget {
public:
    explicit WebcamFadeIntensityControl(QWidget* parent) : QWidget(parent) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(10, 0, 10, 0);
        slider = new BrimlarkSlider(this);
        slider->setDoubleRange(0, 100);
        // A starting value only; the bubble's constructor replaces it with its own strength.
        slider->setDoubleValue(40);
        slider->setToolTip(QStringLiteral("Fade strength"));
        layout->addWidget(slider);
    }
    BrimlarkSlider* slider;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 255, 255, 46), 0.5));
        painter.setBrush(QColor(28, 28, 30, 225));
        // Radius 14 is half of the 28 px height set in the bubble's resizeEvent(), so the plate
        // has round ends.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 14, 14);
    }
};

} // namespace

WebcamBubbleView::WebcamBubbleView(QSize size, WebcamShapePreset shape, int fadeIntensity, QWidget* parent)
    : QWidget(parent), shapePreset(shape), m_fadeIntensity(clampedFadeIntensity(fadeIntensity)),
      m_captureQueue(std::make_shared<SerialQueue>("dev.brimlark.webcam-preview.capture")) {
    resize(size);
    // Without tracking, move events would come only while a button is held, and the cursor could
    // not change over the grip zone.
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("No camera"));
    auto* chip = new WebcamCloseButton(this);
    // onClose is looked up at the click, so it may be assigned after construction.
    chip->onClick = [this] {
        if (onClose) onClose();
    };
    m_closeChip = chip;
    auto* fade = new WebcamFadeIntensityControl(this);
    m_fadeControl = fade;
    m_slider = fade->slider;
    // Set before the signal is connected, so the initial value isn't reported as a change by the
    // user.
    m_slider->setDoubleValue(m_fadeIntensity);
    connect(m_slider, &BrimlarkSlider::doubleValueChanged, this, [this](double value) { sliderChanged(value); });
    refreshChrome();
    updateClosePlacement();
}

WebcamBubbleView::~WebcamBubbleView() { teardown(); }

void WebcamBubbleView::setFadeIntensity(int value) {
    m_fadeIntensity = clampedFadeIntensity(value);
    // The flag makes sliderChanged() ignore the signal this call may raise. Without it, a value
    // set by the program would be reported through onFadeIntensityChanged as if the user had moved
    // the slider.
    m_settingSlider = true;
    m_slider->setDoubleValue(m_fadeIntensity);
    m_settingSlider = false;
    update();
}

void WebcamBubbleView::sliderChanged(double value) {
    if (m_settingSlider) return;
    m_fadeIntensity = clampedFadeIntensity(roundedSliderValue(value));
    update();
    if (onFadeIntensityChanged) onFadeIntensityChanged(m_fadeIntensity);
}

// Switches to the camera that the ID resolves to. If none resolves or opening fails, the current
// camera is given up too, so the bubble doesn't go on showing one that wasn't asked for. Main
// thread.
void WebcamBubbleView::setDevice(const std::optional<std::string>& deviceID) {
    assertMainThread();
    const auto device = CameraDevices::resolve(deviceID);
    if (!device) {
        logDiagnostic(QString::asprintf("[webcam] preview: no camera resolves for id=%s",
                                        deviceID ? deviceID->c_str() : "default"));
        teardown();
        return;
    }
    // The session is tested as well as the ID, so a camera is left running only if there is one to
    // keep; otherwise it is opened below.
    if (device->uniqueID == m_currentDeviceID && m_session) {
        update();  // already showing it: the placeholder is hidden
        return;
    }
    std::shared_ptr<platform::CameraSession> session;
    try {
        session = platform::openCamera(*device);
    } catch (const std::exception& error) {
        logDiagnostic(QString::asprintf("[webcam] preview: input for %s failed: %s", device->localizedName.c_str(),
                                        error.what()));
        teardown();
        return;
    }
    session->setSize(platform::previewFrameSize(session->sizes()));
    // Captured by value, so a picture that arrives after a switch still carries the number of the
    // session it came from.
    const std::uint64_t sessionID = session->id();
    // The QPointer turns null when the view is destroyed, so a late picture is dropped.
    feedPictures(*session, this, [self = QPointer<WebcamBubbleView>(this), sessionID](QImage picture) {
        if (self) self->acceptPicture(sessionID, std::move(picture));
    });
    // The members describe the new session before the transition starts, so a callback from it
    // finds the current state. The old session lives on in this local and is passed along with the
    // new one.
    auto previous = std::move(m_session);
    m_session = session;
    m_currentDeviceID = device->uniqueID;
    // Drops the old camera's last picture; the dark ground shows until the new camera delivers
    // one.
    m_picture = QImage();
    // By the time the callback runs, another camera may have been chosen; comparing the ID keeps
    // it from tearing that one down.
    const std::string expected = device->uniqueID;
    const QPointer<WebcamBubbleView> self(this);
    WebcamSessionStarter::transition(previous, session, device->localizedName, m_captureQueue, this,
                                     [self, expected] {
                                         if (self && self->m_currentDeviceID == expected) self->teardown();
                                     });
    setAccessibleName(QString::fromStdString(device->localizedName));
    update();
}

// Sessions are compared by number, not by camera ID, because the same camera can be opened again
// in a new session after a teardown.
void WebcamBubbleView::acceptPicture(std::uint64_t sessionID, QImage picture) {
    // A picture of a session that has been replaced or stopped is not shown.
    if (!m_session || m_session->id() != sessionID) return;
    m_picture = std::move(picture);
    update();
}

// Returns to the placeholder and hands the session over with no successor. May be called
// repeatedly: with no session left it just refreshes the name and the view. Clearing the device ID
// makes a later setDevice() for the same camera open it again.
void WebcamBubbleView::teardown() {
    auto session = std::move(m_session);
    m_session.reset();
    m_currentDeviceID.reset();
    m_picture = QImage();
    if (session) WebcamSessionStarter::transition(session, nullptr, "camera", m_captureQueue, this, [] {});
    setAccessibleName(QStringLiteral("No camera"));
    update();
}

// Puts the chip at the top right, or at the top left when the fade sits on the left edge, where
// the picture stays visible. At width 200 the right-hand x is 200 - 10 - 32 = 158. Has to run
// again whenever the width, the shape or the side changes.
void WebcamBubbleView::updateClosePlacement() {
    const bool left = shapePreset == WebcamShapePreset::screenSideFade && fadeCorner == WebcamCorner::leftEdge;
    m_closeChip->move(left ? kChipInset : width() - kChipInset - kChipSize, kChipInset);
}

void WebcamBubbleView::refreshChrome() {
    const bool showFade = m_hovering && shapePreset == WebcamShapePreset::screenSideFade;
    m_fadeControl->setVisible(showFade);
    m_closeChip->setVisible(m_hovering);
}

void WebcamBubbleView::setHovering(bool hovering) {
    m_hovering = hovering;
    refreshChrome();
}

void WebcamBubbleView::resizeEvent(QResizeEvent*) {
    // At most 128 wide with 10 free on either side: a bubble 100 wide gets 80, one 300 wide gets
    // 128. At y 50 the plate starts 8 below the chip, which ends at 42.
    const int fadeWidth = std::min(128, std::max(0, width() - 20));
    m_fadeControl->setGeometry((width() - fadeWidth) / 2, 50, fadeWidth, 28);
    updateClosePlacement();
}

void WebcamBubbleView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF b = rect();
    QPainterPath outline;
    switch (shapePreset) {
    case WebcamShapePreset::circle: outline.addEllipse(b); break;
    case WebcamShapePreset::roundedPortrait3x4: {
        const double r = WebcamBubbleShape::roundedPortraitRadius(b.width(), b.height());
        outline.addRoundedRect(b, r, r);
        break;
    }
    case WebcamShapePreset::screenSideFade: outline.addRect(b); break;
    }

    // The picture (or the dark ground of the placeholder) on a layer of its own,
    // so the fade can take it out towards the screen's middle.
    QImage layer(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    // The image is allocated in device pixels, 400 x 400 for a 200 x 200 bubble at ratio 2; the
    // ratio lets the code below draw in the widget's own coordinates. It must be set before the
    // painter opens.
    layer.setDevicePixelRatio(devicePixelRatioF());
    // A new QImage has undefined contents, which would show outside the outline.
    layer.fill(Qt::transparent);
    {
        // Lives in its own block so that it has finished before the layer is drawn onto the
        // widget.
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setClipPath(outline);
        p.fillRect(b, QColor(15, 15, 15, 235));
        if (!m_picture.isNull() && m_session) {
            // Aspect fill: cover the bubble, centred, the overflow cut.
            const QSizeF scaled = QSizeF(m_picture.size()).scaled(b.size(), Qt::KeepAspectRatioByExpanding);
            // A 640 x 480 picture in a 200 x 200 bubble is scaled to about 267 x 200 and starts at
            // x -33, so both sides lose the same amount.
            const QRectF target((b.width() - scaled.width()) / 2, (b.height() - scaled.height()) / 2, scaled.width(),
                                scaled.height());
            p.drawImage(target, m_picture);
        }
        if (shapePreset == WebcamShapePreset::screenSideFade) {
            QLinearGradient mask(b.topLeft(), b.topRight());
            for (const auto& stop : fadeStops(fadeCorner, m_fadeIntensity))
                mask.setColorAt(stop.location, QColor(0, 0, 0, static_cast<int>(stop.opacity * 255)));
            // DestinationIn multiplies what is on the layer by the mask's alpha and ignores its
            // black: a stop of opacity 0.5 gives alpha 127, about half the picture. Painted
            // straight onto the widget, it would also thin out whatever lay beneath.
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.fillRect(b, mask);
        }
    }
    painter.drawImage(QPointF(0, 0), layer);

    // Drawn after the layer, so neither the outline nor the fade affects the symbol.
    if (isPlaceholderVisible()) {
        const QSize symbol(30, 30);
        const QPixmap pixmap = symbolPixmap(QStringLiteral("video.slash.fill"), symbol, QColor(255, 255, 255, 153),
                                            devicePixelRatioF());
        painter.drawPixmap(QPointF((b.width() - symbol.width()) / 2, (b.height() - symbol.height()) / 2), pixmap);
    }
}

void WebcamBubbleView::enterEvent(QEnterEvent*) { setHovering(true); }

// Qt sends the parent no leave event when the pointer moves onto a child, so the chip and the
// slider stay visible while in use.
void WebcamBubbleView::leaveEvent(QEvent*) { setHovering(false); }

// Flips y within the view: in a bubble 200 high, a point 30 from the top becomes y 170. The grip
// test is given points in this form.
Point WebcamBubbleView::toViewSpace(QPointF local) const { return {local.x(), height() - local.y()}; }

Point WebcamBubbleView::globalPoint(QPointF global) const {
    // The empty size leaves no height to subtract, so just the point is flipped: y 200 with the
    // primary bottom at 1080 gives 880. The y is rounded to whole pixels; x is passed through as
    // it came.
    const Rect r = SurfaceSpace::current().fromScreen(QRect(global.toPoint(), QSize(0, 0)));
    return {global.x(), r.y};
}

void WebcamBubbleView::updateCursor(QPointF local) {
    // Keeps the closed hand for the whole drag.
    if (m_dragging) return;
    const bool grip =
        inGripZone(shapePreset, fadeCorner, Size{double(width()), double(height())}, toViewSpace(local));
    if (!grip) setCursor(Qt::OpenHandCursor);
    else setCursor(shapePreset == WebcamShapePreset::screenSideFade ? Qt::SizeHorCursor : Qt::CrossCursor);
}

// Decides between resizing and dragging by where the press falls. Without both window callbacks
// neither starts.
void WebcamBubbleView::mousePressEvent(QMouseEvent* event) {
    if (!windowFrame || !setWindowFrame) return;
    // Global, because the window moves under the pointer and local positions would shift with it.
    const Point global = globalPoint(event->globalPosition());
    if (inGripZone(shapePreset, fadeCorner, Size{double(width()), double(height())}, toViewSpace(event->position()))) {
        m_resizing = true;
        m_resizeStart = global;
        // Later moves are measured from this frame and point, so rounding in single steps doesn't
        // add up.
        m_resizeStartFrame = windowFrame();
    } else {
        m_dragging = true;
        m_dragStart = global;
        m_dragStartFrame = windowFrame();
        setCursor(Qt::ClosedHandCursor);
    }
}

void WebcamBubbleView::mouseMoveEvent(QMouseEvent* event) {
    // Runs before the button test, so the cursor also follows plain hovering.
    updateCursor(event->position());
    if (!(event->buttons() & Qt::LeftButton) || !windowFrame || !setWindowFrame) return;
    const Point m = globalPoint(event->globalPosition());
    const bool fade = shapePreset == WebcamShapePreset::screenSideFade;
    if (m_resizing) {
        const double dx = m.x - m_resizeStart.x;
        if (!fade) {
            // Downward movement counts as growth: y grows upwards, so from 500 to 470 the
            // difference is +30.
            const double base = resizedRoundBaseSize(m_resizeStartFrame.width, dx, m_resizeStart.y - m.y);
            if (onResizeBaseSizeChanged) onResizeBaseSizeChanged(base);
            setWindowFrame(keepingTopLeft(windowFrame(), roundWindowSize(shapePreset, base)));
        } else {
            const double width = resizedFadeWidth(m_resizeStartFrame.width, dx, fadeCorner, screenFadeMinWidth,
                                                  screenFadeMaxWidth);
            if (onResizeBaseSizeChanged) onResizeBaseSizeChanged(width);
            // Built from the frame at the press, like the width, so the result depends on the
            // total movement and not on the steps between.
            setWindowFrame(resizedFadeFrame(m_resizeStartFrame, fadeCorner, width));
        }
        return;
    }
    if (!m_dragging) return;
    const double dx = m.x - m_dragStart.x;
    // The side fade takes sideways movement only; dy isn't used. Without a layout frame it is
    // dragged freely like the other shapes.
    if (fade && screenFadeLayoutFrame) {
        const FadeMove move =
            movedFade(m_dragStartFrame, dx, *screenFadeLayoutFrame, screenFadeMinWidth, screenFadeMaxWidth);
        // The side can change in the middle of a drag. The chip and the listener are brought up to
        // date before the window gets its new frame.
        if (move.side != fadeCorner) {
            fadeCorner = move.side;
            updateClosePlacement();
            update();
            if (onScreenFadeSideChanged) onScreenFadeSideChanged(move.side);
        }
        setWindowFrame(move.frame);
        return;
    }
    const Rect start = m_dragStartFrame;
    // Both differences are y-up, like the frame, so they are simply added: a frame at (100, 200)
    // with the pointer going from (500, 400) to (520, 370) moves to (120, 170).
    setWindowFrame({start.x + dx, start.y + (m.y - m_dragStart.y), start.width, start.height});
}

void WebcamBubbleView::mouseReleaseEvent(QMouseEvent*) {
    // Ends whichever of the two was running; the next move event picks the cursor for the new
    // position.
    m_resizing = m_dragging = false;
    setCursor(Qt::OpenHandCursor);
}

} // namespace brimlark
