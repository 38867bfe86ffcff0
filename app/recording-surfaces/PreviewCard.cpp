/*
 * Shows a finished capture as a small floating card with its picture or loop, four chips that fade
 * in under the pointer, and an overlay for the upload's progress. open() builds the card,
 * subscribes it to the capture manager's updates and lists it in cards(); each update runs
 * refreshUploadChip(), which picks the chip's symbol and the overlay. Clicks go out through the
 * card's services, as notifications for uploads and visibility and as direct calls for the editor,
 * the review and the folder. Closing the window leads to windowClosed(), which unsubscribes the
 * card, takes it off the list and deletes it later. Main thread.
 */
#include "PreviewCard.h"

#include "CardControls.h"
#include "FloatingSurface.h"
#include "LoopingVideoPreview.h"
#include "NamedAnimations.h"
#include "SurfaceClock.h"
#include "SurfaceGeometry.h"

#include "app/capture/CaptureManager.h"
#include "app/controls/DarkSurfaceLook.h"
#include "app/controls/GlassButton.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/SystemBeep.h"
#include "app/controls/Theme.h"
#include "app/core/NotificationCenter.h"
#include "app/core/WorkerPool.h"
#include "platform/desktop/Clipboard.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace brimlark {

namespace {

constexpr double kCardCornerRadius = 12;
constexpr int kOverlaySide = 56, kCheckmarkSide = 30;
constexpr double kDragThreshold = 3;
// The names the card's animations run under. Starting one under a name in use stops the earlier
// one, so two fades do not write the same opacity in turn.
const QString kChipFade = QStringLiteral("brimlark.preview-card.chips");
const QString kPop = QStringLiteral("pop");
const QString kFade = QStringLiteral("fade");
const QString kOverlayFade = QStringLiteral("brimlark.preview-card.overlay");

// The spring of the checkmark: mass 0.6, stiffness 220, damping 9, starting at 6 times its travel
// per second.
constexpr double kMass = 0.6, kStiffness = 220, kDamping = 9, kInitialVelocity = 6;
// The checkmark's scale when the pop starts. The spring covers the remaining 0.8, so a spring
// value of 0.5 gives 0.2 + 0.8 × 0.5 = 0.6.
constexpr double kPopFrom = 0.2;

// The open cards, oldest first. The pointers do not own: open() adds a card and windowClosed()
// takes it out before the card is deleted, so the list holds no dead card.
std::vector<PreviewCard*>& cards() {
    static std::vector<PreviewCard*> open;
    return open;
}

} // namespace

// The travel covered after so many seconds, 0 at the start and settling at 1, by the closed form
// of a damped spring. With these constants decay is 7.5 and damped about 17.6, so after half a
// swing, about 0.18 s, it returns about 1.26: the checkmark overshoots its size and swings back.
// Zero, negative and NaN times give 0. The square root for damped needs stiffness / mass to exceed
// decay squared, here 367 against 56; stronger damping would need another formula.
double checkmarkSpring(double seconds) {
    if (!(seconds > 0)) return 0;
    const double natural = std::sqrt(kStiffness / kMass);
    const double decay = kDamping / (2 * kMass);
    const double damped = std::sqrt(natural * natural - decay * decay);
    // The distance left to go: -1 at the start, moving at the initial velocity.
    const double sine = (kInitialVelocity - decay) / damped;
    const double left = std::exp(-decay * seconds) * (-std::cos(damped * seconds) + sine * std::sin(damped * seconds));
    return 1 + left;
}

double checkmarkSpringSeconds() {
    // Until what is left of the swing stays below a thousandth of the travel.
    return std::log(1000.0) / (kDamping / (2 * kMass));
}

// The window: it tells the card about the pointer and its close.
class PreviewCard::Window final : public FloatingSurface {
public:
    Window()
        : FloatingSurface({.level = SurfaceLevel::floating,
                           .excludedFromCapture = false,
                           .clickThrough = false,
                           .takesKeyboard = false,
                           .cornerRadius = kCardCornerRadius}) {
        setWindowTitle(QStringLiteral("Brimlark Preview"));
    }
    std::function<void(bool)> onHover;
    std::function<void()> onClose;

protected:
    void enterEvent(QEnterEvent* event) override {
        FloatingSurface::enterEvent(event);
        if (onHover) onHover(true);
    }
    void leaveEvent(QEvent* event) override {
        FloatingSurface::leaveEvent(event);
        if (onHover) onHover(false);
    }
    // onClose reaches windowClosed() while this handler is still on the stack, so the card that
    // owns this window must not be deleted inside the call.
    void closeEvent(QCloseEvent* event) override {
        FloatingSurface::closeEvent(event);
        if (onClose) onClose();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.55f));
        painter.drawRoundedRect(QRectF(rect()), kCardCornerRadius, kCardCornerRadius);
    }
};

// The media: black, with the screenshot covering it (or the loop, or the file name, as children).
// A press that moves more than 3 points drags the window; one that does not is a click.
class PreviewCard::Media final : public QWidget {
public:
    explicit Media(QWidget* parent) : QWidget(parent) {}
    // Borrowed from the card, which fills the image in later; a null image leaves the media black.
    const QImage* picture = nullptr;
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()), kCardCornerRadius, kCardCornerRadius);
        painter.setClipPath(outline);
        painter.fillRect(rect(), Qt::black);
        if (picture && !picture->isNull()) painter.drawImage(aspectFillRect(picture->size(), QRectF(rect())), *picture);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
        // Global positions, because the window moves along under the pointer and local ones would
        // shift with it.
        m_pressAt = event->globalPosition();
        m_windowAt = window()->pos();
        m_dragging = false;
        m_pressed = true;
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!m_pressed) return;
        const QPointF moved = event->globalPosition() - m_pressAt;
        // Once a drag has begun it stays one, even if the pointer comes back to where it started.
        // A move of (2, 2) is 2.8 points and still a click; (3, 1) is 3.2 and drags.
        if (!m_dragging && std::hypot(moved.x(), moved.y()) > kDragThreshold) m_dragging = true;
        if (m_dragging) window()->move(m_windowAt + moved.toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !m_pressed) return QWidget::mouseReleaseEvent(event);
        m_pressed = false;
        if (!m_dragging && onClick) onClick();
    }

private:
    QPointF m_pressAt;
    QPoint m_windowAt;
    bool m_pressed = false;
    bool m_dragging = false;
};

// The card's edge, over the media: where no compositor draws the window's shadow, a dark picture
// on a dark desktop would leave the card with no edge at all. A pale inner line and a dark outer
// one show on light and dark behind it alike.
class CardRim final : public QWidget {
public:
    explicit CardRim(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        // Half a pixel in, so that the 1-pixel line covers whole pixels instead of blurring over
        // two. The pale line lies one pixel further in with a radius one smaller, 10.5 against
        // 11.5, which keeps the two corners concentric.
        const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.5f), 1));
        painter.drawRoundedRect(outer, kCardCornerRadius - 0.5, kCardCornerRadius - 0.5);
        painter.setPen(QPen(whiteAlpha(0.28), 1));
        painter.drawRoundedRect(outer.adjusted(1, 1, -1, -1), kCardCornerRadius - 1.5, kCardCornerRadius - 1.5);
    }
};

// The round overlay in the middle of the card: a spinner, or the checkmark with its scale and fade.
class PreviewCard::Overlay final : public QWidget {
public:
    explicit Overlay(QWidget* parent) : QWidget(parent) {
        setFixedSize(kOverlaySide, kOverlaySide);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    // What the next paint draws with. The card writes these from its animations and calls update()
    // itself. The alpha covers disc and checkmark; the scale and checkOpacity act on the checkmark
    // alone.
    double alpha = 1;
    bool checkmark = false;
    double checkScale = 1;
    double checkOpacity = 1;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(alpha);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.6f));
        painter.drawEllipse(QRectF(rect()));
        if (!checkmark) return;
        painter.setOpacity(alpha * checkOpacity);
        const QPointF centre = QRectF(rect()).center();
        // With the origin in the middle, the scale grows the checkmark about its centre; the
        // mark's rectangle therefore runs from -15 to 15.
        painter.translate(centre);
        painter.scale(checkScale, checkScale);
        const QRectF mark(-kCheckmarkSide / 2.0, -kCheckmarkSide / 2.0, kCheckmarkSide, kCheckmarkSide);
        const QPixmap symbol = symbolPixmap(QStringLiteral("checkmark"), QSize(kCheckmarkSide, kCheckmarkSide),
                                            Qt::white, devicePixelRatioF());
        painter.drawPixmap(mark, symbol, QRectF(symbol.rect()));
    }
};

// The card belongs to itself: the caller gets a plain pointer that dies some time after the window
// closes, so whoever keeps it needs a QPointer. The observer is in place before the first refresh,
// and build() comes before both, because refreshUploadChip() uses the chips and the overlay.
PreviewCard* PreviewCard::open(const Capture& capture, CaptureManager* manager, CardServices services) {
    assertMainThread();
    auto* card = new PreviewCard(capture, manager, services.resolved());
    card->build();
    const QPointer<PreviewCard> weak(card);
    card->m_observer = card->m_services.notifications->addObserver(kCaptureManagerDidUpdate, card, [weak](const Notification&) {
        if (weak) weak->refreshUploadChip();
    });
    cards().push_back(card);
    card->m_window->orderFront();
    // The state the manager holds now; its own update notification follows.
    card->refreshUploadChip();
    return card;
}

std::vector<PreviewCard*> PreviewCard::openCards() { return cards(); }

void PreviewCard::closeAll() {
    // A copy, since closing a card erases it from cards() and would upset a loop over the list
    // itself. The QPointers turn null if a card goes by another way, and deleting null does
    // nothing.
    std::vector<QPointer<PreviewCard>> open(cards().begin(), cards().end());
    for (const auto& card : open) {
        card->closeCard();
        // Gone now, not in a later turn: the application may be on its way out.
        delete card.data();
    }
}

// Sets the card kCornerInset in from the frame's minimum corner on both axes. The result is in the
// surfaces' own space; build() converts it with SurfaceSpace before moving the window.
Rect PreviewCard::placement(const Rect& visibleFrame, Size size) {
    return {visibleFrame.minX() + kCornerInset, visibleFrame.minY() + kCornerInset, size.width, size.height};
}

PreviewCard::PreviewCard(const Capture& capture, CaptureManager* manager, CardServices services)
    : m_capture(capture),
      m_manager(manager),
      m_services(std::move(services)),
      m_animations(std::make_unique<NamedAnimations>()) {}

// Stops the animations while the members their callbacks write to still exist. runningNames()
// returns a list of its own, so removing entries during the loop is fine. After a normal close
// m_observer is already 0; it is still set here when the card is deleted without one.
PreviewCard::~PreviewCard() {
    for (const QString& name : m_animations->runningNames()) m_animations->remove(name);
    if (m_observer) m_services.notifications->removeObserver(m_observer);
}

FloatingSurface* PreviewCard::window() const { return m_window.get(); }

// Creates the window and its children from back to front: media, rim, overlay, chips. Siblings
// made later lie on top, so the chips get the pointer before the media does, while the rim and the
// overlay let it through.
void PreviewCard::build() {
    m_window = std::make_unique<Window>();
    m_window->setFixedSize(kWidth, kHeight);
    m_window->onHover = [this](bool inside) { setChipsVisible(inside); };
    m_window->onClose = [this] { windowClosed(); };

    m_media = new Media(m_window.get());
    m_media->setGeometry(0, 0, kWidth, kHeight);
    m_media->picture = &m_picture;
    m_media->onClick = [this] { clickMedia(); };
    if (m_capture.kind == CaptureKind::recording) {
        m_loop = new LoopingVideoPreview(m_capture.path, m_capture, m_services.makePlayer, m_media);
        m_loop->setGeometry(m_media->rect());
        // The loop covers the whole media widget and has its own click callback, so both lead to
        // clickMedia().
        m_loop->onClick = [this] { clickMedia(); };
    } else {
        const std::filesystem::path path = m_capture.path;
        // The box is in device pixels, so the picture stays sharp on a scaled screen: at a ratio
        // of 2 it is twice the card's width and height.
        const QSize box = QSize(kWidth, kHeight) * m_window->devicePixelRatioF();
        WorkerPool::shared().runThen(
            this, [path, box] { return screenshotPicture(path, box); },
            [this](Outcome<QImage> picture) {
                if (picture.succeeded()) m_picture = picture.get();
                // Set on failure too, and pictureLoaded() follows either way, so whoever waits for
                // the picture is not left waiting by a broken file. A recording does not take this
                // path.
                m_pictureSettled = true;
                // A file that is no picture shows its name instead.
                if (m_picture.isNull()) m_fileName->show();
                m_media->update();
                emit pictureLoaded();
            });
    }
    m_fileName = new QLabel(m_media);
    m_fileName->setTextFormat(Qt::PlainText);
    m_fileName->setAlignment(Qt::AlignCenter);
    m_fileName->setFont(controlFont(13, QFont::Medium));
    m_fileName->setWordWrap(true);
    m_fileName->setText(QString::fromStdString(m_capture.fileName));
    QPalette palette = m_fileName->palette();
    palette.setColor(QPalette::WindowText, whiteAlpha(0.55));
    m_fileName->setPalette(palette);
    m_fileName->setGeometry(m_media->rect().adjusted(16, 0, -16, 0));
    m_fileName->hide();

    (new CardRim(m_window.get()))->setGeometry(0, 0, kWidth, kHeight);

    m_overlayView = new Overlay(m_window.get());
    m_overlayView->move((kWidth - kOverlaySide) / 2, (kHeight - kOverlaySide) / 2);
    m_spinner = new CardSpinner(28, m_overlayView);
    m_spinner->move((kOverlaySide - 28) / 2, (kOverlaySide - 28) / 2);

    const CopyChipLook copyLook = copyChipLook(m_capture.kind, std::nullopt);
    struct ChipSpec {
        const char* symbol;
        QString toolTip;
        void (PreviewCard::*action)();
    };
    // Matched by index with places below: close at the top left, upload at the top right, folder
    // at the bottom left, copy at the bottom right. A change in one order needs the same change in
    // the other.
    const ChipSpec specs[4] = {
        {"xmark", QStringLiteral("Close"), &PreviewCard::closeCard},
        {"icloud.and.arrow.up", QStringLiteral("Upload to cloud"), &PreviewCard::showUploadMenu},
        {"folder", QStringLiteral("Show in folder"), &PreviewCard::reveal},
        {"doc.on.doc", copyLook.toolTip, &PreviewCard::copy},
    };
    const int far = kWidth - kChipInset - kChipSize, low = kHeight - kChipInset - kChipSize;
    const QPoint places[4] = {{kChipInset, kChipInset}, {far, kChipInset}, {kChipInset, low}, {far, low}};
    for (int i = 0; i < 4; ++i) {
        auto* chip = new GlassButton(QString::fromUtf8(specs[i].symbol), specs[i].toolTip, kChipSize, m_window.get());
        chip->setFocusPolicy(Qt::NoFocus);
        chip->move(places[i]);
        chip->setGraphicsEffect(new QGraphicsOpacityEffect(chip));
        connect(chip, &QAbstractButton::clicked, this, specs[i].action);
        m_chips[i] = chip;
    }
    // Asked once, here. It comes before applyChipOpacity(), which dims a chip according to whether
    // it is enabled.
    revealChip()->setEnabled(m_services.actions->canCarryOut(PostCaptureAction::reveal, m_capture));
    applyChipOpacity();

    const Rect frame = surfaceFrame(nullptr, ScreenArea::visible);
    m_window->move(SurfaceSpace::current().toScreen(placement(frame, {double(kWidth), double(kHeight)})).topLeft());
}

void PreviewCard::setChipsVisible(bool visible) {
    // A repeated call does nothing once the chips have settled; during a fade it starts the fade
    // anew towards the same target.
    if (visible == m_chipsVisible && !m_animations->isRunning(kChipFade)) return;
    m_chipsVisible = visible;
    applyChipOpacity();
    const double target = visible ? 1.0 : 0.0;
    if (reduceMotion()) {
        m_animations->remove(kChipFade);
        m_chipOpacity = target;
        applyChipOpacity();
        return;
    }
    auto* fade = new QVariantAnimation(this);
    // Starts from the opacity reached so far, so a pointer that leaves at 0.6 fades the chips from
    // 0.6 to 0 without a jump.
    fade->setStartValue(m_chipOpacity);
    fade->setEndValue(target);
    fade->setDuration(int(kChipFadeSeconds * 1000));
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_chipOpacity = value.toDouble();
        applyChipOpacity();
    });
    m_animations->start(kChipFade, fade);
}

void PreviewCard::applyChipOpacity() {
    for (GlassButton* chip : m_chips) {
        // The cast relies on build() having given each chip a QGraphicsOpacityEffect, and on
        // m_chips being filled before the first call.
        auto* effect = static_cast<QGraphicsOpacityEffect*>(chip->graphicsEffect());
        // A chip whose action this build cannot carry out stays faded.
        effect->setOpacity(m_chipOpacity * (chip->isEnabled() ? 1.0 : 0.45));
        // Chips that have gone take no clicks. Coming back they take the pointer at once, before they
        // show: a pointer that enters the card on a chip and rests there moves once, and that move must
        // find the chip (its hover look, its tooltip, its click), not the media under it.
        chip->setAttribute(Qt::WA_TransparentForMouseEvents, !m_chipsVisible && m_chipOpacity <= 0);
    }
}

// The manager's present record of this capture, looked up by path, or null without a manager or
// once the capture has left the recent list. The pointer is borrowed from the manager, so callers
// use it at once and look it up again next time.
const Capture* PreviewCard::currentEntry() const {
    return m_manager ? recentEntry(m_manager->recentCaptures(), m_capture.path) : nullptr;
}

void PreviewCard::refreshUploadChip() {
    const Capture* entry = currentEntry();
    if (!entry) return;  // the chip keeps its last state
    const UploadChipLook look = uploadChipLook(entry->uploadStatus, entry->shareUrl, m_lastUploadStatus);
    uploadChip()->setToolTip(look.toolTip);
    uploadChip()->updateSymbol(look.symbol);
    switch (look.overlay) {
    case UploadOverlay::spinner: showSpinner(); break;
    case UploadOverlay::completion: showCompletion(); break;
    case UploadOverlay::hidden: hideOverlay(); break;
    }
    // Written last: the look above is chosen from the new status and the previous one together,
    // and storing it earlier would make the two equal and hide the change.
    m_lastUploadStatus = entry->uploadStatus;
}

void PreviewCard::showSpinner() {
    // Cancels what an earlier completion left pending; its timer or fade would otherwise hide the
    // spinner of a new upload.
    m_overlayDismiss.reset();
    m_animations->remove(kOverlayFade);
    m_overlay = UploadOverlay::spinner;
    m_overlayView->checkmark = false;
    m_overlayView->alpha = 1;
    m_spinner->start();
    m_overlayView->show();
    m_overlayView->update();
}

// Takes the overlay away at once, without a fade, and returns it to its resting state: timer,
// animations and spinner stopped, alpha back at 1 for the next showing.
void PreviewCard::hideOverlay() {
    m_overlayDismiss.reset();
    m_animations->remove(kOverlayFade);
    m_animations->remove(kPop);
    m_animations->remove(kFade);
    m_overlay = UploadOverlay::hidden;
    m_spinner->stop();
    m_overlayView->checkmark = false;
    m_overlayView->hide();
    m_overlayView->alpha = 1;
}

void PreviewCard::showCompletion() {
    m_overlayDismiss.reset();
    m_animations->remove(kOverlayFade);
    m_overlay = UploadOverlay::completion;
    m_spinner->stop();
    m_overlayView->alpha = 1;
    m_overlayView->checkmark = true;
    m_overlayView->show();
    // The pop: a spring in scale and a quick fade in; with reduced motion the checkmark simply shows.
    m_animations->remove(kPop);
    m_animations->remove(kFade);
    // The final look, which stands as it is under reduced motion; otherwise the start values below
    // replace it.
    m_overlayView->checkScale = 1;
    m_overlayView->checkOpacity = 1;
    if (!reduceMotion()) {
        const QPointer<Overlay> overlay = m_overlayView;
        auto* pop = new QVariantAnimation(this);
        pop->setStartValue(0.0);
        // The animated value is the time in seconds, not the scale. It runs evenly from 0 to about
        // 0.92 over as many seconds, and checkmarkSpring() turns it into the movement.
        pop->setEndValue(checkmarkSpringSeconds());
        pop->setDuration(int(checkmarkSpringSeconds() * 1000));
        connect(pop, &QVariantAnimation::valueChanged, this, [overlay](const QVariant& value) {
            if (!overlay) return;
            overlay->checkScale = kPopFrom + (1 - kPopFrom) * checkmarkSpring(value.toDouble());
            overlay->update();
        });
        auto* fade = new QVariantAnimation(this);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setDuration(180);
        connect(fade, &QVariantAnimation::valueChanged, this, [overlay](const QVariant& value) {
            if (!overlay) return;
            overlay->checkOpacity = value.toDouble();
            overlay->update();
        });
        // Set before the animations start, so that no paint in between shows the checkmark at full
        // size.
        m_overlayView->checkScale = kPopFrom;
        m_overlayView->checkOpacity = 0;
        m_animations->start(kPop, pop);
        m_animations->start(kFade, fade);
    }
    m_overlayView->update();
    m_overlayDismiss = m_services.clock->start(kFeedbackSeconds, false, [this] {
        m_overlayDismiss.reset();
        const auto finish = [this] {
            m_overlayView->hide();
            m_overlayView->alpha = 1;
            m_overlayView->checkmark = false;
            m_overlay = UploadOverlay::hidden;
        };
        if (reduceMotion()) return finish();
        auto* fade = new QVariantAnimation(this);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setDuration(int(kOverlayFadeSeconds * 1000));
        connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_overlayView->alpha = value.toDouble();
            m_overlayView->update();
        });
        // finished comes when the fade has run to its end. If showSpinner() or a new completion
        // removes the fade midway, it is not emitted, and the new overlay is not hidden by the old
        // one's finish.
        connect(fade, &QVariantAnimation::finished, this, finish);
        m_animations->start(kOverlayFade, fade);
    });
}

// isHidden() tells whether the overlay itself was hidden, whereas isVisible() would also be false
// while the card's window is not on screen.
bool PreviewCard::overlayShown() const { return !m_overlayView->isHidden(); }
bool PreviewCard::checkmarkShown() const { return overlayShown() && m_overlayView->checkmark; }

std::vector<UploadMenuItem> PreviewCard::uploadMenuItems() const {
    return uploadMenu(currentEntry(), m_services.actions->canCarryOut(PostCaptureAction::upload, m_capture),
                      m_services.actions->canCarryOut(PostCaptureAction::changeVisibility, m_capture));
}

// Builds the menu from the capture's state at this moment; it does not follow later changes. fill
// calls itself for submenus and is a std::function for that reason. It may capture by reference
// because it runs before this method returns, while the actions' handlers run later and so copy
// what they need.
std::unique_ptr<QMenu> PreviewCard::buildUploadMenu() {
    auto menu = std::make_unique<QMenu>();
    applyDarkSurfaceLook(menu.get());
    const QPointer<PreviewCard> self(this);
    const std::function<void(QMenu&, const std::vector<UploadMenuItem>&)> fill = [&](QMenu& into,
                                                                                   const std::vector<UploadMenuItem>& items) {
        for (const UploadMenuItem& item : items) {
            if (item.separator) {
                into.addSeparator();
                continue;
            }
            QIcon icon;
            if (!item.symbol.isEmpty()) icon = QIcon(symbolPixmap(item.symbol, QSize(16, 16), Qt::white, 2.0));
            // An item with children becomes a submenu; its own enabled, checked and command values
            // are not used.
            if (!item.children.empty()) {
                QMenu* sub = into.addMenu(icon, item.title);
                applyDarkSurfaceLook(sub);
                fill(*sub, item.children);
                continue;
            }
            QAction* action = into.addAction(icon, item.title);
            action->setEnabled(item.enabled);
            if (item.checked) {
                action->setCheckable(true);
                action->setChecked(true);
            }
            const UploadMenuCommand command = item.command;
            const QString value = item.value;
            QObject::connect(action, &QAction::triggered, this, [self, command, value] {
                if (!self) return;
                switch (command) {
                case UploadMenuCommand::upload: self->performCloudUpload(); break;
                case UploadMenuCommand::copyLink: self->copyShareLink(); break;
                case UploadMenuCommand::visibility: self->changeVisibility(value); break;
                case UploadMenuCommand::none: break;
                }
            });
        }
    };
    fill(*menu, uploadMenuItems());
    return menu;
}

void PreviewCard::showUploadMenu() {
    // The menu is handed over to Qt: popup() returns at once, so a unique_ptr here would delete
    // the menu while it shows. WA_DeleteOnClose deletes it instead.
    QMenu* menu = buildUploadMenu().release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(uploadChip()->mapToGlobal(QPoint(0, uploadChip()->height() + 4)));
}

void PreviewCard::performCloudUpload() {
    // A capture that already has a link is not uploaded again; its link goes to the clipboard.
    if (hasShareLink(currentEntry())) return copyShareLink();
    if (!m_services.actions->canCarryOut(PostCaptureAction::upload, m_capture)) return;
    // The card's own copy: the receiver looks the capture up by its path.
    m_services.notifications->post(kPinCardRequestsUpload, {{QStringLiteral("capture"), QVariant::fromValue(m_capture)}});
}

void PreviewCard::copyShareLink() {
    const Capture* entry = currentEntry();
    if (!entry || entry->shareUrl.empty()) return;
    m_services.clipboard->copyText(QString::fromStdString(entry->shareUrl));
}

void PreviewCard::changeVisibility(const QString& visibility) {
    const Capture* entry = currentEntry();
    if (!entry || visibility.isEmpty()) return;
    // Asked about the manager's current entry, not m_capture, which is the copy taken when the
    // card opened.
    if (!m_services.actions->canCarryOut(PostCaptureAction::changeVisibility, *entry)) return;
    // The current entry: its receiver reads the upload status and the link from it.
    m_services.notifications->post(kPinCardRequestsVisibility, {{QStringLiteral("capture"), QVariant::fromValue(*entry)},
                                                                {QStringLiteral("visibility"), visibility}});
}

void PreviewCard::reveal() {
    if (m_services.actions->canCarryOut(PostCaptureAction::reveal, m_capture)) m_services.actions->reveal(m_capture);
}

void PreviewCard::clickMedia() {
    // A screenshot opens in the editor; a recording's media opens it for review.
    const PostCaptureAction action =
        m_capture.kind == CaptureKind::screenshot ? PostCaptureAction::openInEditor : PostCaptureAction::viewRecording;
    if (!m_services.actions->canCarryOut(action, m_capture)) return;
    if (action == PostCaptureAction::openInEditor)
        m_services.actions->openInEditor(m_capture);
    else
        m_services.actions->viewRecording(m_capture);
}

// Puts a recording on the clipboard as a file and a screenshot as an image. The error_code form of
// is_regular_file returns false instead of throwing, so a file that was moved or deleted ends in
// the failed look and a beep.
void PreviewCard::copy() {
    bool copied = false;
    const std::filesystem::path path = m_capture.path;
    std::error_code error;
    if (m_capture.kind == CaptureKind::recording) {
        if (std::filesystem::is_regular_file(path, error)) {
            m_services.clipboard->copyFiles({path});
            copied = true;
        }
    } else if (std::filesystem::is_regular_file(path, error)) {
        copied = m_services.clipboard->copyImageFile(path);
    }
    showCopyFeedback(copied);
    if (!copied) SystemBeep::play();
}

void PreviewCard::showCopyFeedback(bool succeeded) {
    const CopyChipLook look = copyChipLook(m_capture.kind, succeeded);
    copyChip()->setToolTip(look.toolTip);
    copyChip()->updateSymbol(look.symbol);
    // A second copy within kFeedbackSeconds replaces the timer, so its feedback gets the full time
    // and is not cut short by the first one's restore.
    m_copyRestore = m_services.clock->start(kFeedbackSeconds, false, [this] {
        const CopyChipLook rest = copyChipLook(m_capture.kind, std::nullopt);
        copyChip()->setToolTip(rest.toolTip);
        copyChip()->updateSymbol(rest.symbol);
        m_copyRestore.reset();
    });
}

void PreviewCard::closeCard() {
    if (m_window) m_window->close();
}

// Ends the card's life after its window closed, by a chip or otherwise. The timer and the observer
// go first, so neither calls a card that is on its way out, and the 0 keeps the destructor from
// removing the observer twice. deleteLater() is needed because the window's closeEvent() is still
// running and the window is destroyed with the card.
void PreviewCard::windowClosed() {
    m_copyRestore.reset();
    if (m_observer) {
        m_services.notifications->removeObserver(m_observer);
        m_observer = 0;
    }
    auto& open = cards();
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
    m_window->orderOut();
    deleteLater();
}

} // namespace brimlark
