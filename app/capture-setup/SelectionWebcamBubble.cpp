/*
 * Shows live camera pictures in a rounded bubble and keeps the camera work on a serial queue.
 * startCamera and stopCamera queue the opening and closing, pictures come back through
 * showPicture, and paintEvent draws the one last stored. A counter raised by each start and stop
 * tells which start is current, and only that start's report may set m_running, without which
 * showPicture drops what it gets.
 */
#include "SelectionWebcamBubble.h"

#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"
#include "app/core/MainThread.h"
#include "app/recorder-client/CameraDevices.h"
#include "app/recorder-client/CameraPictureFeed.h"
#include "app/core/WebcamGeometry.h"
#include "platform/camera/CameraPreview.h"
#include "platform/foundation/SerialQueue.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>


namespace brimlark {

// The session, which only the bubble's queue touches, so a stop queued after a
// start always finds what that start opened.
struct SelectionWebcamBubble::Mailbox {
    std::shared_ptr<platform::CameraSession> session;
};

SelectionWebcamBubble::SelectionWebcamBubble(QWidget* parent)
    : QWidget(parent), m_queue(std::make_shared<SerialQueue>("dev.brimlark.selection-webcam")),
      m_mailbox(std::make_shared<Mailbox>()) {
    setAttribute(Qt::WA_TransparentForMouseEvents);  // the overlay beneath takes every click
    setAccessibleName(QStringLiteral("Webcam"));
}

// The queued stop holds its own reference to the mailbox and never uses this, so it can still
// close the session after the widget is gone.
SelectionWebcamBubble::~SelectionWebcamBubble() { stopCamera(); }

double SelectionWebcamBubble::cornerRadius() const {
    return WebcamGeometry::cornerRadius(shapePreset, width(), height());
}

void SelectionWebcamBubble::startCamera(const std::optional<std::string>& selectedID) {
    assertMainThread();
    // If this start takes token 1 and a stop then raises the counter to 2, the late report
    // carrying 1 no longer matches and m_running stays false.
    const std::uint64_t token = ++m_startToken;
    const Guard guard(this);
    const QPointer<SelectionWebcamBubble> self(this);
    auto mailbox = m_mailbox;
    m_queue->async([selectedID, token, guard, self, mailbox] {
        // A start may follow another start with no stop between, so the earlier session is closed
        // before the next device is opened.
        if (mailbox->session) mailbox->session->stopRunning();
        mailbox->session.reset();
        const auto device = CameraDevices::resolve(selectedID);
        if (!device || CameraDevices::isContinuity(*device)) return;
        std::shared_ptr<platform::CameraSession> session;
        try {
            session = platform::openCamera(*device);
        } catch (const std::exception&) {
            return;  // the symbol stays; nothing is reported
        }
        session->setSize(platform::previewFrameSize(session->sizes()));
        feedPictures(*session, guard, [self](QImage picture) {
            if (self) self->showPicture(std::move(picture));
        });
        // Stored before startRunning, so a session that fails to start is still found and released
        // by the next start or stop.
        mailbox->session = session;
        if (!session->startRunning()) return;
        postToMain(guard, [self, token] {
            if (self && token == self->m_startToken) self->m_running = true;
        });
    });
}

void SelectionWebcamBubble::showPicture(QImage picture) {
    // Pictures already on their way when stopCamera ran end here; otherwise one would reappear
    // after the clear.
    if (!m_running || picture.isNull()) return;
    m_picture = std::move(picture);
    update();
}

void SelectionWebcamBubble::stopCamera() {
    ++m_startToken;
    m_running = false;
    m_queue->async([mailbox = m_mailbox] {
        if (mailbox->session) mailbox->session->stopRunning();
        mailbox->session.reset();
    });
    m_picture = QImage();
    update();
}

void SelectionWebcamBubble::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The inset is half the 3-unit pen, so the border covers 0 to 3 and stays inside the widget.
    // The radius shrinks by the same 1.5 to keep the curve parallel to the widget's corner.
    const QRectF b = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    const double r = std::max(0.0, cornerRadius() - 1.5);
    QPainterPath outline;
    outline.addRoundedRect(b, r, r);
    painter.save();
    painter.setClipPath(outline);
    painter.fillRect(b, QColor::fromRgbF(0.06f, 0.06f, 0.06f, 0.92f));
    if (!m_picture.isNull()) {
        // Fills the bubble and lets the clip cut the excess: 1280 × 720 in a 97 × 97 box becomes
        // about 172 × 97, losing some 38 at each side.
        const QSizeF scaled = QSizeF(m_picture.size()).scaled(b.size(), Qt::KeepAspectRatioByExpanding);
        painter.drawImage(QRectF(b.center().x() - scaled.width() / 2, b.center().y() - scaled.height() / 2,
                                 scaled.width(), scaled.height()),
                          m_picture);
    }
    // Ends the clip before the border is drawn; the pen is centred on the same path, so its outer
    // half would be cut off.
    painter.restore();
    painter.setPen(QPen(QColor(255, 255, 255, 217), 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    if (m_picture.isNull()) {
        const QSize symbol(30, 30);
        painter.drawPixmap(QPointF(width() / 2.0 - 15, height() / 2.0 - 15),
                           symbolPixmap(QStringLiteral("video.slash.fill"), symbol, QColor(255, 255, 255, 140),
                                        devicePixelRatioF()));
    }
}

} // namespace brimlark
