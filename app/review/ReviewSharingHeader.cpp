/*
 * Lays out the sharing header and its link row and keeps them in step with one
 * CaptureSharingState. The owner changes state() and calls refresh(), which derives texts, enabled
 * controls and the row's link from it. A click on the copy button only goes out through onCopy;
 * confirmCopy lays a passing title over the button until a timer calls refresh() again. The link
 * row works apart from that cycle: it copies its own URL and flashes its icon for a moment.
 */
#include "ReviewSharingHeader.h"

#include "ReviewLabel.h"

#include "app/controls/FocusHandover.h"
#include "app/controls/OpenOrSayWhere.h"
#include "app/controls/ReviewPillControls.h"
#include "app/controls/ReviewTheme.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"
#include "app/recording-surfaces/SurfaceClock.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/WebLink.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimlark {

namespace {
// The system's green, as the copied check mark is drawn on dark.
const QColor kCopiedGreen(48, 209, 88);
const QColor kSecondaryText = whiteAlpha(0.6);
// A link longer than this is cut before measuring: only its two ends can show in the row anyway,
// and laying out a 100 kB line on every paint costs far more than the row is worth.
constexpr qsizetype kLabelEnds = 1024;

} // namespace

// One line of outside text, shortened in the middle to the width it gets.
class MiddleElidedLabel final : public QWidget {
public:
    explicit MiddleElidedLabel(QWidget* parent) : QWidget(parent) {
        setFont(controlFont(11, QFont::Medium, true));
        // Ignored keeps a long link from asking for width: the label takes what the row has left
        // and elides to that.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Measured from the font set above, so the font has to be set first.
        setFixedHeight(fontMetrics().height());
    }
    void setText(const QString& text) {
        // Up to 2048 characters stay whole; 3000 become 1024, the ellipsis and 1024, 2049 in all.
        // text() returns this cut form, so it must not serve as the link itself.
        m_text = text.size() > 2 * kLabelEnds ? text.left(kLabelEnds) + QChar(0x2026) + text.right(kLabelEnds) : text;
        update();
    }
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(whiteAlpha(0.78));
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(m_text, Qt::ElideMiddle, width()));
    }

private:
    QString m_text;
};

ReviewShareLinkRow::ReviewShareLinkRow(SharingHeaderServices services, QWidget* parent)
    : QWidget(parent), m_services(services) {
    setFixedHeight(32);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 8, 0);
    row->setSpacing(0);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(14, 14);
    m_icon->setAlignment(Qt::AlignCenter);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addSpacing(7);
    m_label = new MiddleElidedLabel(this);
    m_label->setToolTip("Click to copy the link");
    row->addWidget(m_label, 1, Qt::AlignVCenter);
    row->addSpacing(8);
    m_openButton = new QPushButton(this);
    m_openButton->setFlat(true);
    m_openButton->setFixedSize(20, 20);
    m_openButton->setIconSize(QSize(13, 13));
    m_openButton->setIcon(symbolPixmap("arrow.up.right.square", QSize(13, 13), whiteAlpha(0.65), devicePixelRatioF()));
    m_openButton->setToolTip("Open in browser");
    m_openButton->setAccessibleName("Open in browser");
    m_openButton->setStyleSheet("QPushButton { border: none; background: transparent; }");
    connect(m_openButton, &QPushButton::clicked, this, [this] { openTapped(); });
    row->addWidget(m_openButton, 0, Qt::AlignVCenter);
    setIcon("link", whiteAlpha(0.55));
}

ReviewShareLinkRow::~ReviewShareLinkRow() = default;

// The full URL and its shown form are kept apart: copying and opening use m_url, and the label is
// for the eye only.
void ReviewShareLinkRow::setUrl(const QString& url, const QString& label) {
    m_url = url;
    m_label->setText(label);
}

QString ReviewShareLinkRow::labelText() const { return m_label->text(); }

void ReviewShareLinkRow::setIcon(const QString& symbol, const QColor& tint) {
    // Kept beside the pixmap because iconSymbol() reports the name, which cannot be read back from
    // an image.
    m_iconSymbol = symbol;
    m_icon->setPixmap(symbolPixmap(symbol, QSize(11, 11), tint, devicePixelRatioF()));
}

void ReviewShareLinkRow::copyLink() {
    // An empty link must not replace what the clipboard holds.
    if (m_url.isEmpty()) return;
    m_services.clipboard.copyText(m_url);
    setIcon("checkmark", kCopiedGreen);
    // Replacing the handle cancels the previous restore, so the check mark stays until the last
    // click's time is up.
    m_copyFlash = m_services.clock.start(copyFlashSeconds, false, [this] { setIcon("link", whiteAlpha(0.55)); });
}

void ReviewShareLinkRow::openTapped() {
    // The opener is dereferenced below, so it is tested first. A link that isOpenableWebLink
    // refuses ends here without an alert.
    if (!m_services.linkOpener || !platform::isOpenableWebLink(m_url.toStdString())) return;
    // StrictMode makes QUrl reject malformed text instead of repairing it into some other address.
    openPageOrSayWhere(*m_services.linkOpener, m_services.prompts, m_services.clipboard,
                       {.address = QUrl(m_url.trimmed(), QUrl::StrictMode)});
}

void ReviewShareLinkRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a pixel in on each side centres the one-pixel outline on the pixels: in the 32-pixel
    // row it runs from 0.5 to 31.5, so no half of the line is clipped.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
    painter.fillPath(shape, whiteAlpha(m_hovering ? 0.09 : 0.05));
    painter.setPen(QPen(whiteAlpha(0.10), 1));
    painter.drawPath(shape);
}

void ReviewShareLinkRow::mousePressEvent(QMouseEvent* event) {
    // The base class ignores the other buttons' presses, so they travel on to the parent. Presses
    // on the open button go to that child and do not copy.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    copyLink();
    event->accept();
}

void ReviewShareLinkRow::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    update();
    QWidget::enterEvent(event);
}

void ReviewShareLinkRow::leaveEvent(QEvent* event) {
    m_hovering = false;
    update();
    QWidget::leaveEvent(event);
}

ReviewSharingHeader::ReviewSharingHeader(const QString& url, const QString& visibilitySymbol,
                                         const QString& visibilityTitle, SharingHeaderServices services,
                                         QWidget* parent)
    : QWidget(parent), m_services(services) {
    m_state.url = url.toStdString();
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    m_status = reviewLabel({}, controlFont(13, QFont::Medium), kSecondaryText, this);
    m_access = reviewLabel({}, controlFont(11, QFont::Normal), kSecondaryText, this);
    m_copyButton = new QPushButton(this);
    m_copyButton->setMinimumHeight(40);
    m_copyButton->setFont(controlFont(13, QFont::Medium));
    m_copyButton->setCursor(Qt::PointingHandCursor);
    const QColor accent = ReviewTheme::accent();
    m_copyButton->setStyleSheet(
        QString("QPushButton { color: %1; background: rgba(255, 255, 255, 0.08); border: 1px solid rgba(255, 255, "
                "255, 0.12); border-radius: 8px; padding: 0 12px; }"
                "QPushButton:hover { background: rgba(255, 255, 255, 0.12); }"
                "QPushButton:pressed { background: rgba(255, 255, 255, 0.16); }"
                "QPushButton:disabled { color: rgba(255, 255, 255, 0.38); }")
            .arg(accent.name()));
    connect(m_copyButton, &QPushButton::clicked, this, [this] { copyTapped(); });
    m_visibility = new ReviewSelectionChip(visibilitySymbol, visibilityTitle, this);
    m_visibility->onClick = [this] {
        // Asks m_state and not the chip's enabled flag, which follows the state only at the next
        // refresh().
        if (!m_state.isBusy && onChooseVisibility) onChooseVisibility(m_visibility);
    };
    m_link = new ReviewShareLinkRow(services, this);

    stack->addWidget(m_status);
    stack->addWidget(m_copyButton);
    stack->addSpacing(4);  // 14 after the button instead of 10
    stack->addWidget(m_access);
    stack->addWidget(m_visibility);
    stack->addWidget(m_link);
    // Comes last because it writes to the widgets made above and reads the URL put into m_state at
    // the start.
    refresh();
}

ReviewSharingHeader::~ReviewSharingHeader() = default;

void ReviewSharingHeader::refresh() {
    const SharingHeaderTexts texts = sharingHeaderTexts(m_state);
    m_status->setText(texts.status);
    m_copyButton->setText(texts.copyTitle);
    // While share work runs (a copy that uploads first, a visibility change) the controls are off:
    // the focus waits on the header and goes back to the control when they are on again.
    if (!texts.controlsEnabled) {
        // Has to run before the controls are disabled, since Qt moves the focus away from a widget
        // being disabled. A second busy refresh finds neither control focused and so keeps the one
        // remembered earlier.
        for (QWidget* control : {static_cast<QWidget*>(m_copyButton), static_cast<QWidget*>(m_visibility)})
            if (holdsFocus(control)) m_focusAfterBusy = control;
        handFocusOver(m_focusAfterBusy, this);
    }
    m_copyButton->setEnabled(texts.controlsEnabled);
    m_visibility->setEnabled(texts.controlsEnabled);
    if (texts.controlsEnabled && m_focusAfterBusy) {
        // The focus goes back only if it still waits on the header; if the user moved it
        // meanwhile, it stays there. The controls are enabled first because a disabled widget
        // takes no focus.
        if (QApplication::focusWidget() == this) m_focusAfterBusy->setFocus(Qt::OtherFocusReason);
        m_focusAfterBusy = nullptr;
    }
    m_access->setText(texts.access);
    m_visibility->setAccessibleDescription(texts.access);
    m_link->setVisible(texts.linkShown);
    if (texts.linkShown) m_link->setUrl(QString::fromStdString(m_state.url), texts.linkLabel);
}

void ReviewSharingHeader::confirmCopy() {
    // A new token makes earlier restores stale, as newFeedback() does. Copies at 0 and 1.0 seconds
    // leave one restore that counts, at 2.5 seconds.
    const Generation::Token token = m_feedback.advance();
    m_copyButton->setText("Link copied");
    // Tells assistive technology that the button's name has changed.
    QAccessibleEvent changed(m_copyButton, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
    m_restore = m_services.clock.start(copyConfirmationSeconds, false, [this, token] {
        if (m_feedback.isCurrent(token)) refresh();
    });
}

void ReviewSharingHeader::copyTapped() {
    // Callable without the button, so it tests the busy flag itself.
    if (m_state.isBusy) return;
    if (onCopy) onCopy();
}

} // namespace brimlark
