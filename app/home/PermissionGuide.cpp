/*
 * Shows a frameless, always-on-top card for one onboarding requirement and closes it once a
 * repeated background check finds the access granted. present() replaces the card on screen; the
 * constructor builds the content and starts a timer on the services' clock. Each tick runs
 * check(), which queries the permission provider through the worker pool and acts on the answer:
 * granted leads to a fade, or straight to close(). Both ways end in closeEvent(), which stops the
 * timers, outdates a check still running and clears the shared pointer to the current card.
 */
#include "app/home/PermissionGuide.h"

#include "app/controls/GlassButton.h"
#include "app/controls/Theme.h"
#include "app/review/ReviewLabel.h"
#include "app/controls/WindowShape.h"
#include "app/core/WorkerPool.h"
#include "app/recording-surfaces/SurfaceClock.h"
#include "platform/display/AllDesktops.h"
#include "platform/system/Permissions.h"

#include <QCloseEvent>
#include <QEnterEvent>
#include <QCoreApplication>
#include <QDrag>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStandardPaths>

#include <algorithm>

namespace brimlark {

namespace {

// A QPointer empties itself when its object is destroyed, so a card deleted without a close event
// leaves no dangling pointer here.
QPointer<PermissionGuide>& currentGuide() {
    static QPointer<PermissionGuide> guide;
    return guide;
}

// In seconds, as the surface clock takes it, while the fade below is in milliseconds for
// QPropertyAnimation; dismissWithSuccess() converts 180 ms to 0.18 s for the clock.
constexpr double kCheckInterval = 0.8;
constexpr int kFadeMilliseconds = 180;
constexpr double kCornerRadius = 18;

} // namespace

// locate() returns an empty string when no applications directory has the launcher entry; the
// running executable's path then takes its place, so a drag still carries a file.
QUrl installedApplicationUrl() {
    const QString entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, "brimlark.desktop");
    return QUrl::fromLocalFile(entry.isEmpty() ? QCoreApplication::applicationFilePath() : entry);
}

DraggableAppIcon::DraggableAppIcon(QIcon icon, QUrl url, QWidget* parent)
    : QWidget(parent), m_icon(std::move(icon)), m_url(std::move(url)) {
    setFixedSize(88, 88);
    setCursor(Qt::OpenHandCursor);
    setAccessibleName("Brimlark");
    auto* glow = new QGraphicsDropShadowEffect(this);
    glow->setColor(onboardingOrange(0.35));
    glow->setOffset(0, 0);
    glow->setBlurRadius(28);  // Qt's blur radius is about twice a shadow radius
    setGraphicsEffect(glow);
}

// The caller owns the result; mousePressEvent() releases it to QDrag, which takes over the
// ownership.
std::unique_ptr<QMimeData> DraggableAppIcon::dragData() const {
    auto data = std::make_unique<QMimeData>();
    data->setUrls({m_url});
    return data;
}

// The hoverScale animation calls this setter on its steps, so the repaint belongs here and not in
// scaleTo().
void DraggableAppIcon::setHoverScale(double scale) {
    m_hoverScale = scale;
    update();
}

void DraggableAppIcon::scaleTo(double scale) {
    if (reduceMotion()) {
        setHoverScale(scale);
        return;
    }
    // Starting from the current scale avoids a jump: if the pointer leaves when the icon has grown
    // to 1.03, it shrinks from 1.03.
    auto* animation = new QPropertyAnimation(this, "hoverScale", this);
    animation->setDuration(120);
    animation->setStartValue(m_hoverScale);
    animation->setEndValue(scale);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void DraggableAppIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scaling about the centre makes the icon grow evenly: at 1.05 its 88 pixels become 92.4, 2.2
    // more on each side.
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.scale(m_hoverScale, m_hoverScale);
    painter.translate(-centre);
    m_icon.paint(&painter, rect());
}

void DraggableAppIcon::enterEvent(QEnterEvent*) { scaleTo(1.05); }
void DraggableAppIcon::leaveEvent(QEvent*) { scaleTo(1.0); }

void DraggableAppIcon::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(dragData().release());
    drag->setPixmap(m_icon.pixmap(size(), devicePixelRatioF()));
    // The pixmap has the widget's size, so the press position is also the point of the picture
    // that stays under the pointer.
    drag->setHotSpot(event->position().toPoint());
    drag->exec(Qt::CopyAction | Qt::LinkAction | Qt::MoveAction, Qt::CopyAction);
}

// The returned card deletes itself when closed, so a caller that keeps the pointer needs a
// QPointer.
PermissionGuide* PermissionGuide::present(OnboardingRequirement requirement, const OnboardingServices& services,
                                          QObject* owner) {
    if (auto* old = currentGuide().data()) {
        currentGuide() = nullptr;
        old->close();
    }
    auto* guide = new PermissionGuide(requirement, services, owner);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The placement counts on the height in kGuideSize; a card that buildContent() made taller
    // extends further down from the same top.
    guide->move(guidePlacement(screen ? std::optional<QRect>(screen->availableGeometry()) : std::nullopt));
    currentGuide() = guide;
    // Marked before the first map, when the window manager reads it.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        platform::showOnAllDesktops(static_cast<std::uint32_t>(guide->winId()));
    guide->show();
    guide->raise();
    guide->activateWindow();
    return guide;
}

PermissionGuide* PermissionGuide::current() { return currentGuide().data(); }

PermissionGuide::PermissionGuide(OnboardingRequirement requirement, const OnboardingServices& services,
                                 QObject* owner)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_requirement(requirement), m_services(services), m_owner(owner) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(requirementLook(requirement).guideTitle);
    // Must come before buildContent(), which centres the icon and wraps the texts by width().
    setFixedSize(kGuideSize);
    setPalette(darkSurfacePalette());
    buildContent();
    // Without a compositor the translucent corners cannot blend with the desktop, so the window
    // itself is cut to shape, after buildContent() has settled its height.
    if (!compositorRunning()) shapeRoundedWindow(this, kCornerRadius);
    m_pollTimer = m_services.clock->start(kCheckInterval, true, [this] { check(); });
}

// Defined here because the header only forward-declares SurfaceTimer, and a unique_ptr needs the
// full type to delete it.
PermissionGuide::~PermissionGuide() = default;

void PermissionGuide::buildContent() {
    auto* close = new GlassButton("xmark", "Close", 22, this);
    close->move(12, 12);
    connect(close, &QAbstractButton::clicked, this, &QWidget::close);

    m_icon = new DraggableAppIcon(m_services.appIcon, m_services.dragUrl, this);
    m_icon->move((width() - m_icon->width()) / 2, 40);

    // The icon shows whose guide this is; an X11 desktop has no list of allowed applications to drag
    // it into, so no hint asks for that.
    const int titleTop = 40 + 88 + 22;
    const RequirementLook& look = requirementLook(m_requirement);
    auto* title = reviewLabel(look.guideTitle, controlFont(16, QFont::DemiBold), Qt::white, this);
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    const int textWidth = width() - 36;
    const int lineHeight = title->fontMetrics().lineSpacing();
    title->setGeometry(18, titleTop, textWidth, std::min(title->heightForWidth(textWidth), 2 * lineHeight));

    // QRect::bottom() is the last row inside, hence the + 1: a title at 150 that is 40 high ends
    // at 189, and the body starts at 198.
    const int bodyTop = title->geometry().bottom() + 1 + 8;
    auto* body = reviewLabel(look.guideBody, controlFont(12, QFont::Normal), whiteAlpha(0.7), this);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    body->setGeometry(18, bodyTop, textWidth, body->heightForWidth(textWidth));
    // The card grows rather than cut the steps short.
    setFixedHeight(std::max(height(), body->geometry().bottom() + 1 + 20));
}

void PermissionGuide::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the pen's width of 0.5, so the whole outline falls inside the widget.
    const QRectF card = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    painter.setPen(QPen(whiteAlpha(0.1), 0.5));
    painter.setBrush(QColor(30, 31, 34, compositorRunning() ? 240 : 255));
    painter.drawRoundedRect(card, kCornerRadius, kCornerRadius);
}

void PermissionGuide::check() {
    // A check can outlast the 0.8 s interval; ticks that come meanwhile are dropped, not queued.
    if (m_checkInFlight || m_fading) return;
    m_checkInFlight = true;
    const auto token = m_generation.advance();
    // The provider and the requirement are copied into locals so that the work on the worker does
    // not read the card's members.
    platform::PermissionProvider* provider = m_services.permissions;
    const OnboardingRequirement requirement = m_requirement;
    m_services.workers->runThen(
        this, [provider, requirement] { return checkRequirement(*provider, requirement); },
        [this, token](Outcome<RowStatus> answer) {
            // Cleared before the tests below, or an outdated or failed answer would block the
            // checks that follow. A failure is not shown; the next tick tries again.
            m_checkInFlight = false;
            if (!m_generation.isCurrent(token) || !answer.succeeded()) return;
            if (answer.get().state == RowState::granted) dismissWithSuccess();
        });
}

void PermissionGuide::dismissWithSuccess() {
    m_pollTimer.reset();
    // Window opacity needs a compositor to have an effect, so without one the fade would only
    // delay the close.
    if (!compositorRunning() || reduceMotion()) {
        close();
        return;
    }
    m_fading = true;
    auto* fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(kFadeMilliseconds);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    // The close follows the surface clock, so it comes when the fade is due even where the
    // animation's own timer runs late.
    m_closeTimer = m_services.clock->start(kFadeMilliseconds / 1000.0, false, [this] { close(); });
}

void PermissionGuide::closeEvent(QCloseEvent* event) {
    m_pollTimer.reset();
    m_closeTimer.reset();
    m_generation.advance();
    // Cleared only while it still names this card, so a late close of an older card cannot drop a
    // newer one.
    if (currentGuide() == this) currentGuide() = nullptr;
    QWidget::closeEvent(event);
}

} // namespace brimlark
