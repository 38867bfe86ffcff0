/*
 * Shows the card that follows a finished recording, one at a time, and carries out what the user
 * picks on it. present() closes any earlier card, builds the new one, subscribes it to the capture
 * manager's updates and fades it in. View, share settings and Done all pass through choose(),
 * which lets one choice through, fades the card out and runs the chosen step after the window has
 * closed. An upload leaves the card open, and its progress comes back through the manager's
 * notification. However the window closes, windowClosed() ends the subscription, empties the
 * shared slot and schedules the card's deletion.
 */
#include "RecordingCompleteCard.h"

#include "CaptureCardRules.h"
#include "CardControls.h"
#include "FloatingSurface.h"
#include "NamedAnimations.h"
#include "RecordingPreviewTile.h"
#include "SurfaceGeometry.h"

#include "app/capture/CaptureManager.h"
#include "app/controls/Prompts.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"
#include "app/core/MainThread.h"
#include "app/core/NotificationCenter.h"

#include <QCoreApplication>

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace brimlark {

namespace {

constexpr double kCompleteCardCornerRadius = 20;
constexpr int kTileWidth = 300, kTileHeight = 170;
constexpr int kContentInset = 12;  // inside the main stack, for the name and the buttons
const QString kFadeAnimation = QStringLiteral("brimlark.complete-card.fade");

// The slot for the open card, null when there is none. The QPointer empties itself if the card is
// deleted. windowClosed() empties it sooner, while a closed card still waits for its deletion.
QPointer<RecordingCompleteCard>& sharedCard() {
    static QPointer<RecordingCompleteCard> card;
    return card;
}

// The card's dark, rounded body with its faint edge and the lighter line along its top.
class CardBody final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Moved in by half of the 0.5 pen width, so the outline lies wholly inside the widget and
        // is not clipped at its edges.
        const QRectF bounds = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        painter.setPen(QPen(whiteAlpha(0.12), 0.5));
        painter.setBrush(QColor::fromRgbF(0.11f, 0.11f, 0.125f, 0.96f));
        painter.drawRoundedRect(bounds, kCompleteCardCornerRadius, kCompleteCardCornerRadius);
        painter.setPen(QPen(whiteAlpha(0.06), 1));
        painter.drawLine(QPointF(kCompleteCardCornerRadius, 0.5), QPointF(width() - kCompleteCardCornerRadius, 0.5));
    }
};

// The accent disc with a white checkmark at the top of the card.
class CheckTile final : public QWidget {
public:
    explicit CheckTile(QWidget* parent) : QWidget(parent) {
        setFixedSize(32, 32);
        setAccessibleName(QStringLiteral("Recording complete"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(brimlarkAccent(Appearance::dark), 0.85));
        painter.drawEllipse(QRectF(rect()));
        const QRect mark(7, 7, 18, 18);
        painter.drawPixmap(mark, symbolPixmap(QStringLiteral("checkmark"), mark.size(), Qt::white, devicePixelRatioF()));
    }
};

QLabel* cardLabel(const QString& text, const QFont& font, const QColor& colour, int width, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Plain text, so a file name that happens to contain markup is shown as it is written.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    // One line, cut at the end: file names and texts from outside can be any length.
    label->setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
    label->setToolTip(text);
    label->setFixedWidth(width);
    return label;
}

} // namespace

// The card's window: it takes the keyboard and tells the card when it closes.
class RecordingCompleteCard::Window final : public FloatingSurface {
public:
    Window()
        : FloatingSurface({.level = SurfaceLevel::floating,
                           .excludedFromCapture = false,
                           .clickThrough = false,
                           .takesKeyboard = true,
                           .cornerRadius = kCompleteCardCornerRadius}) {
        setWindowTitle(QStringLiteral("Recording saved"));
        setFocusPolicy(Qt::StrongFocus);
    }
    std::function<void(QKeyEvent*)> onKey;
    std::function<void()> onClose;

protected:
    // A key event arrives already accepted. The handler calls ignore() on keys it does not use,
    // and that is what sends them on to the base class.
    void keyPressEvent(QKeyEvent* event) override {
        if (onKey) onKey(event);
        if (!event->isAccepted()) FloatingSurface::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        // The base class goes first because onClose starts the card's teardown, which orders this
        // window out.
        FloatingSurface::closeEvent(event);
        if (onClose) onClose();
    }
};

// The earlier card is destroyed before the new one is made, so two cards are not open together.
// The card has no parent: it deletes itself after its window closes, or closeShared() deletes it,
// so callers must not keep the returned pointer without a guard.
RecordingCompleteCard* RecordingCompleteCard::present(const Capture& capture, CaptureManager* manager,
                                                      CardServices services,
                                                      std::function<void(const Capture&)> onDone) {
    assertMainThread();
    closeShared();
    auto* card = new RecordingCompleteCard(capture, manager, services.resolved(), std::move(onDone));
    card->build();
    // Observing starts before the first refresh, so no update falls between them.
    const QPointer<RecordingCompleteCard> weak(card);
    card->m_observer = card->m_services.notifications->addObserver(kCaptureManagerDidUpdate, card, [weak](const Notification&) {
        if (weak) weak->refreshUpload();
    });
    card->refreshUpload();
    sharedCard() = card;
    card->show();
    return card;
}

RecordingCompleteCard* RecordingCompleteCard::shared() { return sharedCard(); }

// Closes the open card without a fade and without calling its done callback. closeNow() empties
// the shared slot by way of windowClosed(), which is why the card is held here in a pointer of its
// own. The direct delete also cancels the deletion that windowClosed() has just scheduled, so the
// card is not deleted twice.
void RecordingCompleteCard::closeShared() {
    const QPointer<RecordingCompleteCard> open = sharedCard();
    if (!open) return;
    open->closeNow();
    // Gone now, not in a later turn: the application may be on its way out.
    delete open.data();
}

// Centred across the visible frame and hung from its top. The y axis points up and the rect starts
// at its lower edge, so both the inset and the card's height are taken off maxY.
Rect RecordingCompleteCard::placement(const Rect& visibleFrame, Size size) {
    return {visibleFrame.midX() - size.width / 2, visibleFrame.maxY() - kTopInset - size.height, size.width,
            size.height};
}

RecordingCompleteCard::RecordingCompleteCard(const Capture& capture, CaptureManager* manager, CardServices services,
                                             std::function<void(const Capture&)> onDone)
    : m_capture(capture),
      m_manager(manager),
      m_services(std::move(services)),
      m_onDone(std::move(onDone)),
      m_animations(std::make_unique<NamedAnimations>()) {}

// After a normal close the observer id is already 0. The check covers a card deleted while its
// window was still open.
RecordingCompleteCard::~RecordingCompleteCard() {
    m_animations->remove(kFadeAnimation);
    if (m_observer) m_services.notifications->removeObserver(m_observer);
}

FloatingSurface* RecordingCompleteCard::window() const { return m_window.get(); }

void RecordingCompleteCard::build() {
    m_window = std::make_unique<Window>();
    // Return is accepted even when the view button cannot be pressed, so it then does nothing and
    // goes no further. Escape counts as Done. Other keys are ignored here and return to the
    // window's own handling.
    m_window->onKey = [this](QKeyEvent* event) {
        const int key = event->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // With or without a modifier, as the hint on the button says.
            if (m_viewButton->canBePressed()) viewRecording();
        } else if (key == Qt::Key_Escape) {
            done();
        } else {
            event->ignore();
            return;
        }
        event->accept();
    };
    m_window->onClose = [this] { windowClosed(); };

    auto* outer = new QVBoxLayout(m_window.get());
    outer->setContentsMargins(0, 0, 0, 0);
    auto* body = new CardBody(m_window.get());
    outer->addWidget(body);

    const int innerWidth = kWidth - 2 * kContentInset;
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(kContentInset, 18, kContentInset, kContentInset);
    stack->setSpacing(14);

    // Header: the check, the title, the subtitle and, with warnings, the button that lists them.
    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    header->addWidget(new CheckTile(body), 0, Qt::AlignHCenter);
    header->addSpacing(8);
    header->addWidget(cardLabel(QStringLiteral("Recording saved"), controlFont(17, QFont::DemiBold), Qt::white,
                                innerWidth, body),
                      0, Qt::AlignHCenter);
    const bool warned = !m_capture.audioWarnings.empty();
    // A copy kept only in the temporary folder is lost at the next restart unless it is moved.
    const bool temporary = isInTemporaryFolder(m_capture.path);
    // The temporary folder outranks the warnings: a take with both gets the yellow text about the
    // temporary copy, and the warnings are still reachable through their button below.
    m_subtitle = cardLabel(temporary ? QString::fromUtf8(kTemporaryCopyCardText)
                           : warned  ? QStringLiteral("Review this take before sharing.")
                                     : QStringLiteral("Your recording is saved and ready to review."),
                           controlFont(12, QFont::Normal), temporary ? QColor(0xff, 0xd6, 0x0a) : whiteAlpha(0.6),
                           innerWidth, body);
    if (temporary) {
        // Our own words, said whole: on two lines rather than cut.
        m_subtitle->setText(QString::fromUtf8(kTemporaryCopyCardText));
        m_subtitle->setWordWrap(true);
    }
    header->addWidget(m_subtitle, 0, Qt::AlignHCenter);
    if (warned) {
        m_warningsButton = new QPushButton(QStringLiteral("Show recording warnings"), body);
        m_warningsButton->setCursor(Qt::PointingHandCursor);
        m_warningsButton->setFont(controlFont(11, QFont::Medium));
        m_warningsButton->setStyleSheet(QStringLiteral(
            "QPushButton { color: #ffd60a; background: rgba(255, 214, 10, 0.14); border: none;"
            " border-radius: 9px; padding: 2px 10px; }"
            "QPushButton:hover { background: rgba(255, 214, 10, 0.24); }"));
        connect(m_warningsButton, &QPushButton::clicked, this, [this] { showWarnings(); });
        header->addWidget(m_warningsButton, 0, Qt::AlignHCenter);
    }
    stack->addLayout(header);

    m_tile = new RecordingPreviewTile(m_capture, m_services.makePlayer, body);
    // The fixed size has to be set before the window's height is measured from the layout below.
    m_tile->setFixedSize(kTileWidth, kTileHeight);
    stack->addWidget(m_tile, 0, Qt::AlignHCenter);

    // Name and date.
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    // The inset is taken off twice: once by the stack's margins and once more here, which lines
    // the text up with the buttons and their own side margins.
    const int textWidth = innerWidth - 2 * kContentInset;
    m_name = cardLabel(captureDisplayName(m_capture.fileName), controlFont(13, QFont::DemiBold), Qt::white, textWidth, body);
    QString date = captureDateText(m_capture.createdAt, m_services.now(), *m_services.locale, *m_services.timeZone);
    // The separator is added together with the size, so a capture without a size text shows the
    // date alone with no trailing dot.
    if (const QString size = captureSizeText(m_capture.size, *m_services.locale); !size.isEmpty())
        date += QStringLiteral(" · ") + size;
    m_date = cardLabel(date, controlFont(11, QFont::Normal), whiteAlpha(0.6), textWidth, body);
    names->addWidget(m_name, 0, Qt::AlignHCenter);
    names->addWidget(m_date, 0, Qt::AlignHCenter);
    stack->addLayout(names);

    // The ways on.
    PostCaptureActions& actions = *m_services.actions;
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    buttons->setContentsMargins(kContentInset, 0, kContentInset, 0);
    m_viewButton = new CardButton(CardButtonKind::primary, QStringLiteral("View recording"), QStringLiteral("Ctrl+↩"), body);
    m_viewButton->setFixedHeight(44);
    // Whether an action is possible is read once, while building. The button's state does not
    // follow later changes, so viewRecording() asks again when it is called, as do the upload and
    // share handlers.
    m_viewButton->setEnabled(actions.canCarryOut(PostCaptureAction::viewRecording, m_capture));
    m_viewButton->onClick = [this] { viewRecording(); };
    m_uploadButton = new CardButton(CardButtonKind::secondary, QStringLiteral("Upload to cloud"), {}, body);
    m_uploadButton->setFixedHeight(38);
    m_uploadButton->setEnabled(actions.canCarryOut(PostCaptureAction::upload, m_capture));
    m_uploadButton->onClick = [this] { upload(); };
    m_uploadSpinner = new CardSpinner(16);
    m_uploadButton->setSpinnerSlot(m_uploadSpinner);
    m_uploadProgress = new QProgressBar(body);
    // An empty range makes Qt draw a busy bar without a percentage, since the card knows that an
    // upload runs but not how far it is.
    m_uploadProgress->setRange(0, 0);
    m_uploadProgress->setTextVisible(false);
    m_uploadProgress->setFixedHeight(6);
    QPalette progress = m_uploadProgress->palette();
    progress.setColor(QPalette::Highlight, brimlarkAccent(Appearance::dark));
    m_uploadProgress->setPalette(progress);
    // A hidden widget takes no room in the layout, so the buttons sit close together until
    // refreshUpload() shows the bar.
    m_uploadProgress->hide();
    m_shareButton = new CardButton(CardButtonKind::secondary, QStringLiteral("Add CTA & end screen"), {}, body);
    m_shareButton->setFixedHeight(38);
    m_shareButton->setEnabled(actions.canCarryOut(PostCaptureAction::shareSettings, m_capture));
    m_shareButton->onClick = [this] { openShareSettings(); };
    m_doneButton = new CardButton(CardButtonKind::secondary, QStringLiteral("Done"), {}, body);
    m_doneButton->setFixedHeight(38);
    m_doneButton->onClick = [this] { done(); };
    // This order is the order on the card, which puts the progress bar right under the upload
    // button.
    for (QWidget* widget : std::initializer_list<QWidget*>{m_viewButton, m_uploadButton, m_uploadProgress, m_shareButton,
                                                           m_doneButton})
        buttons->addWidget(widget);
    stack->addLayout(buttons);

    m_closeButton = new CardCloseButton(body);
    m_closeButton->onTap = [this] { done(); };

    // Measured after all rows have been added. A short card is raised to the minimum, while a
    // longer one, say with the warnings button and a wrapped subtitle, gets the height it asks
    // for.
    const int height = std::max(kMinimumHeight, outer->sizeHint().height());
    m_window->setFixedSize(kWidth, height);
    // The close button is in no layout, so it is placed by hand, with its right edge 10 from the
    // card's right side and its top 10 down. It is raised so that the rows cannot cover it.
    m_closeButton->move(kWidth - 10 - m_closeButton->width(), 10);
    m_closeButton->raise();
    const Rect frame = surfaceFrame(nullptr, ScreenArea::visible);
    m_window->move(SurfaceSpace::current().toScreen(placement(frame, {double(kWidth), double(height)})).topLeft());
}

void RecordingCompleteCard::show() {
    // Set before the window comes to the front, or the card would flash at full strength before
    // the fade begins. With reduced motion it starts at 1 and the fade is skipped.
    m_window->setWindowOpacity(reduceMotion() ? 1.0 : 0.0);
    m_window->orderFront();
    m_window->activateWindow();
    m_window->setFocus();
    if (reduceMotion()) return;
    auto* fade = new QVariantAnimation(this);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(int(kFadeInSeconds * 1000));
    fade->setEasingCurve(QEasingCurve::OutCubic);
    // The animation belongs to the card and not to the window, so each step checks that the window
    // still exists.
    const QPointer<FloatingSurface> window = m_window.get();
    connect(fade, &QVariantAnimation::valueChanged, this, [window](const QVariant& value) {
        if (window) window->setWindowOpacity(value.toDouble());
    });
    m_animations->start(kFadeAnimation, fade);
}

// Prefers the manager's entry for this path, because m_capture is a copy from the moment the card
// opened and its status does not change. That copy answers when the manager is gone or its recent
// captures no longer hold the path.
std::string RecordingCompleteCard::currentStatus() const {
    if (m_manager)
        if (const Capture* entry = recentEntry(m_manager->recentCaptures(), m_capture.path)) return entry->uploadStatus;
    return m_capture.uploadStatus;
}

// Derives title, spinner and bar afresh from the current status and keeps no state of its own, so
// it can be called at any time after build(). It runs before the card is shown, on each manager
// update and right after an upload request.
void RecordingCompleteCard::refreshUpload() {
    const CompleteCardUploadLook look = completeCardUploadLook(uploadStateOf(currentStatus()));
    m_uploadButton->setTitle(look.title);
    look.spinning ? m_uploadSpinner->start() : m_uploadSpinner->stop();
    m_uploadProgress->setVisible(look.progressShown);
}

bool RecordingCompleteCard::uploadSpinnerShown() const { return m_uploadSpinner->isAnimating(); }
// Asks for the bar's own hidden flag. isVisible() would also be false whenever the card's window
// is not on screen.
bool RecordingCompleteCard::uploadProgressShown() const { return !m_uploadProgress->isHidden(); }

// Does not go through choose(), so the card stays open and the user can still view the recording
// or press Done while the upload runs.
void RecordingCompleteCard::upload() {
    if (!m_services.actions->canCarryOut(PostCaptureAction::upload, m_capture)) return;
    // Uploaded: nothing to do. Running here: the one rule for every upload request. A stale
    // "uploading" from an earlier run of the program may be retried.
    if (uploadStateOf(currentStatus()) == UploadState::uploaded || RunningUploads::isRunning(m_capture.path)) return;
    m_services.actions->upload(m_capture);
    // Shows a status change made during the call at once, without waiting for the next
    // notification.
    refreshUpload();
}

// The check comes before choose(): a refused action must not use up the card's single choice, or
// the other buttons and Done would stop working.
void RecordingCompleteCard::viewRecording() {
    if (!m_services.actions->canCarryOut(PostCaptureAction::viewRecording, m_capture)) return;
    choose(&PostCaptureActions::viewRecording);
}

void RecordingCompleteCard::openShareSettings() {
    if (!m_services.actions->canCarryOut(PostCaptureAction::shareSettings, m_capture)) return;
    choose(&PostCaptureActions::openShareSettings);
}

void RecordingCompleteCard::done() { choose(nullptr); }

// The one way out for the user's choices. A null action means Done and calls the callback given to
// present(). The flag is set before the fade starts, so a second click or key press while the card
// fades out has no effect.
void RecordingCompleteCard::choose(void (PostCaptureActions::*action)(const Capture&)) {
    if (m_didChooseAction) return;
    m_didChooseAction = true;
    PostCaptureActions* actions = m_services.actions;
    // The step runs after the window has closed, when the card may already be deleted, so the
    // lambda takes copies and not `this`. The actions object is held by plain pointer and must
    // outlive the card.
    auto onDone = m_onDone;
    const Capture capture = m_capture;
    closeAnimated([actions, action, onDone, capture] {
        if (action)
            (actions->*action)(capture);
        else if (onDone)
            onDone(capture);
    });
}

void RecordingCompleteCard::showWarnings() {
    if (!m_window) return;
    QStringList warnings;
    for (const auto& warning : m_capture.audioWarnings) warnings << QString::fromStdString(warning);
    Prompts* prompts = m_services.prompts;
    if (!prompts) {
        // Made on the first use, with the card's window as its parent, and kept for later clicks.
        // Prompts supplied through the services take precedence.
        if (!m_ownPrompts) m_ownPrompts = std::make_unique<QtPrompts>(m_window.get());
        prompts = m_ownPrompts.get();
    }
    prompts->runAlert({.style = AlertStyle::warning,
                       .message = QStringLiteral("Recording warnings"),
                       .informativeText = warnings.join(QStringLiteral("\n\n")),
                       .buttons = {QStringLiteral("OK")}});
}

// Fades the window out, closes it and then posts `then` to the main thread. The order matters:
// closing runs windowClosed(), so by the time `then` runs the shared slot is free and a new card
// can be presented from it. Without a window there is nothing to fade, and `then` is posted
// straight away.
void RecordingCompleteCard::closeAnimated(std::function<void()> then) {
    const QPointer<RecordingCompleteCard> self(this);
    const auto finish = [self, then = std::move(then)] {
        if (self && self->m_window) self->m_window->close();
        // In a later turn, once the window is closed and the card is no longer the open one.
        if (then) postToMain(qApp, then);
    };
    if (!m_window) return finish();
    auto* fade = new QVariantAnimation(this);
    // Starts from the present opacity: a card dismissed while still fading in, say at 0.4, goes
    // from 0.4 down to 0 without jumping to full strength first.
    fade->setStartValue(m_window->windowOpacity());
    fade->setEndValue(0.0);
    // With reduced motion the duration is 0, but the same queued finish still closes the window,
    // so both cases share one path.
    fade->setDuration(reduceMotion() ? 0 : int(kFadeOutSeconds * 1000));
    fade->setEasingCurve(QEasingCurve::InCubic);
    const QPointer<FloatingSurface> window = m_window.get();
    connect(fade, &QVariantAnimation::valueChanged, this, [window](const QVariant& value) {
        if (window) window->setWindowOpacity(value.toDouble());
    });
    // Queued: the animation is finished and deleted before the window goes.
    connect(fade, &QVariantAnimation::finished, this, finish, Qt::QueuedConnection);
    m_animations->start(kFadeAnimation, fade);
}

// Marks the choice as made, so nothing still on its way can start another one, and stops a running
// fade before the window closes.
void RecordingCompleteCard::closeNow() {
    m_didChooseAction = true;
    m_animations->remove(kFadeAnimation);
    if (m_window) m_window->close();
}

// Runs from inside the window's close event, whoever asked for the close. The observer goes first
// so that no further update reaches the closing card, and its id is zeroed to keep the destructor
// from removing it again.
void RecordingCompleteCard::windowClosed() {
    if (m_observer) {
        m_services.notifications->removeObserver(m_observer);
        m_observer = 0;
    }
    // Compared first, so that a card closing late cannot clear the slot of a newer one.
    if (sharedCard() == this) sharedCard() = nullptr;
    m_window->orderOut();
    // Deferred because the card owns the window whose close event is still on the stack. Deleting
    // it here would destroy that window in the middle of its own handler.
    deleteLater();
}

} // namespace brimlark
