/*
 * Shows the first-run permission window: a card of clickable rows, a continue button and a footer,
 * kept up to date by background checks. showIfNeeded checks screen recording on the worker pool,
 * then either closes the shared window or shows it, making it if there is none. Once built, the
 * window polls: refreshStates has the pool check the requirements, and apply passes the answers to
 * the rows, the button and the footer. A row click goes to openSettings, which acts on the status
 * that row last received. closeEvent ends the polling and gives up the shared pointer, so a later
 * showIfNeeded builds a new window.
 */
#include "app/home/OnboardingWindow.h"

#include "app/home/PermissionGuide.h"

#include "app/controls/RoundedPanel.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"
#include "app/review/ReviewLabel.h"
#include "app/core/WorkerPool.h"
#include "app/recording-surfaces/SurfaceClock.h"
#include "platform/system/Permissions.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

namespace brimlark {

namespace {

// Holds the one shared window without owning it: the QPointer turns null when the window is
// destroyed. closeEvent clears it sooner, because a closed window lives on for a while.
QPointer<OnboardingWindow>& sharedWindow() {
    static QPointer<OnboardingWindow> window;
    return window;
}

// kPollInterval spaces the status checks; kGuideDelay is the wait between a row click and the
// guide. Both go to SurfaceClock::start.
constexpr double kPollInterval = 1.0;
constexpr double kGuideDelay = 0.4;
const QColor kWindowBackground = QColor::fromRgbF(0.085f, 0.09f, 0.095f);

// The rounded tinted square behind a row's symbol.
class IconBubble final : public QWidget {
public:
    IconBubble(const RequirementLook& look, QWidget* parent) : QWidget(parent), m_look(look) {
        setFixedSize(38, 38);
        // The symbol is only painted, so the title is also given as text that assistive technology
        // can read.
        setAccessibleDescription(look.title);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_look.tint);
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
        const QPixmap symbol = symbolPixmap(m_look.symbol, QSize(18, 18), Qt::white, devicePixelRatioF());
        // Centres the symbol: (38 - 18) / 2 leaves 10 on each side. Changing the bubble's fixed
        // size or the symbol's size means changing this offset too.
        painter.drawPixmap(QRect(QPoint(10, 10), QSize(18, 18)), symbol);
    }

private:
    RequirementLook m_look;
};

// The "REQUIRED" / "OPTIONAL" tag.
class Pill final : public QWidget {
public:
    Pill(bool required, QWidget* parent) : QWidget(parent), m_required(required) {
        setFixedSize(64, 16);
        // Painted text is invisible to assistive technology: the tag says it by name.
        setAccessibleName(text());
    }
    QString text() const { return m_required ? QStringLiteral("REQUIRED") : QStringLiteral("OPTIONAL"); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_required ? QColor(255, 69, 58, 89) : whiteAlpha(0.08));
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
        painter.setFont(controlFont(9, QFont::ExtraBold));
        painter.setPen(m_required ? whiteAlpha(0.85) : whiteAlpha(0.45));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    bool m_required;
};


} // namespace

// Lays out bubble, text column and status indicator from left to right; the column has the
// stretch, so the indicator stays at the right edge. Only screen recording gets the required tag.
PermissionRow::PermissionRow(OnboardingRequirement requirement, QWidget* parent)
    : QWidget(parent), m_requirement(requirement) {
    const RequirementLook& look = requirementLook(requirement);
    setMinimumHeight(72);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(look.title);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 14, 18, 14);
    row->setSpacing(0);
    row->addWidget(new IconBubble(look, this), 0, Qt::AlignVCenter);
    row->addSpacing(14);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(reviewLabel(look.title, controlFont(14, QFont::DemiBold), Qt::white, this), 0, Qt::AlignVCenter);
    heading->addWidget(new Pill(requirement == OnboardingRequirement::screenRecording, this), 0, Qt::AlignVCenter);
    heading->addStretch(1);
    column->addLayout(heading);
    auto* subtitle = reviewLabel(look.subtitle, controlFont(12, QFont::Normal), whiteAlpha(0.62), this);
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);
    row->addLayout(column, 1);
    row->addSpacing(12);

    m_indicator = new QLabel(this);
    m_indicator->setFixedSize(22, 22);
    row->addWidget(m_indicator, 0, Qt::AlignVCenter);
    // Draws the indicator for the default status, so the row isn't blank before the first check
    // answers. It has to come after m_indicator is made, since setStatus writes to it.
    setStatus(m_status);
}

// Takes a new answer for this row. The indicator's pixmap is replaced here, but the border is
// worked out from m_status in paintEvent, so the row needs a repaint as well.
void PermissionRow::setStatus(const RowStatus& status) {
    m_status = status;
    const IndicatorLook look = indicatorLook(m_requirement, status.state);
    m_indicator->setPixmap(symbolPixmap(look.symbol, QSize(22, 22), look.tint, devicePixelRatioF()));
    update();
}

void PermissionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool outlined = indicatorLook(m_requirement, m_status.state).orangeBorder;
    painter.setPen(outlined ? QPen(onboardingOrange(0.45), 1) : Qt::NoPen);
    painter.setBrush(m_hovering ? whiteAlpha(0.04) : Qt::transparent);
    // The half-pixel inset keeps the 1-wide outline inside the widget: the pen is centred on its
    // path, so on a 472-wide row a path from 0.5 to 471.5 covers 0 to 472. Without it the outer
    // half of the line would be clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

void PermissionRow::enterEvent(QEnterEvent*) {
    m_hovering = true;
    update();
}

void PermissionRow::leaveEvent(QEvent*) {
    m_hovering = false;
    update();
}

// Acts on the press, not the release, and for the left button only. A row with no onClick ignores
// the click.
void PermissionRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onClick) onClick();
}

ContinueButton::ContinueButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setFixedSize(280, 40);
    setCursor(Qt::PointingHandCursor);
}

// Replaces the style's drawing entirely. The colours are fetched again at each paint, so a change
// of the enabled state shows at the next repaint.
void ContinueButton::paintEvent(QPaintEvent*) {
    const ContinueButtonLook colours = look();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colours.background);
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
    painter.setFont(controlFont(14, QFont::DemiBold));
    painter.setPen(colours.text);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// Must be called on the main thread. The check runs on a worker, so this returns before any window
// appears and completion is called later. The provider is captured as a bare pointer and has to
// outlive the check, while services is copied because the caller's reference may be gone by then.
void OnboardingWindow::showIfNeeded(const OnboardingServices& services, std::function<void(bool)> completion) {
    assertMainThread();
    platform::PermissionProvider* provider = services.permissions;
    services.workers->runThen(
        QCoreApplication::instance(),
        [provider] { return checkRequirement(*provider, OnboardingRequirement::screenRecording); },
        [services, completion = std::move(completion)](Outcome<RowStatus> screen) {
            // A check that fails counts as not granted, so the window is shown rather than
            // skipped.
            const bool granted = screen.succeeded() && screen.get().state == RowState::granted;
            if (granted) {
                if (auto* open = sharedWindow().data()) open->close();
                sharedWindow() = nullptr;
            } else {
                // An open window is reused and brought to the front; the services passed this time
                // are then not used for it.
                if (!sharedWindow()) sharedWindow() = new OnboardingWindow(services);
                OnboardingWindow* window = sharedWindow();
                window->show();
                window->raise();
                window->activateWindow();
            }
            // Passes true when the window was shown and false when screen recording was already
            // granted.
            if (completion) completion(!granted);
        });
}

OnboardingWindow* OnboardingWindow::shared() { return sharedWindow().data(); }

OnboardingWindow::OnboardingWindow(const OnboardingServices& services)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_services(services) {
    // Closing deletes the window, so pointers to it must not be kept past close; shared() answers
    // null afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Welcome to Brimlark");
    setWindowIcon(services.appIcon);
    setFixedSize(520, 620);  // not resizable; its smallest size is the same
    QPalette palette = darkSurfacePalette();
    palette.setColor(QPalette::Window, kWindowBackground);
    setPalette(palette);
    setAutoFillBackground(true);
    buildContent();
    // Both centres are relative to their own rectangle's origin, so the difference is the top-left
    // corner. With a 1920 by 1040 area at the origin: (959, 519) - (259, 309) = (700, 210).
    if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
    // Checks once at once, so the rows needn't wait for the first tick. It follows buildContent
    // because apply writes to the rows, button and footer made there.
    refreshStates();
    m_pollTimer = m_services.clock->start(kPollInterval, true, [this] { refreshStates(); });
}

OnboardingWindow::~OnboardingWindow() = default;

// Builds the page from top to bottom. Height is tight: four rows at their minimum of 72 and three
// separators take 291, and with the margins, gaps, icon and button that makes 513 of the 620,
// leaving 107 for the title, subtitle and footer. Added content or spacing comes out of that.
void OnboardingWindow::buildContent() {
    auto* page = new QVBoxLayout(this);
    // The desktop draws the title bar above the content, not over it, so the top inset and the gaps
    // are a little smaller than a window with its title bar inside would need: all four rows, the
    // button and a three-line footer fit the fixed height.
    page->setContentsMargins(0, 24, 0, 12);
    page->setSpacing(0);

    auto* icon = new QLabel(this);
    icon->setPixmap(m_services.appIcon.pixmap(QSize(72, 72), devicePixelRatioF()));
    icon->setFixedSize(72, 72);
    // QIcon may return a pixmap smaller than asked for; this stretches it to fill the label.
    icon->setScaledContents(true);
    page->addWidget(icon, 0, Qt::AlignHCenter);
    page->addSpacing(16);

    m_title = reviewLabel("Quick setup", controlFont(26, QFont::Bold), Qt::white, this);
    m_title->setAlignment(Qt::AlignHCenter);
    page->addWidget(m_title, 0, Qt::AlignHCenter);
    page->addSpacing(8);

    auto* subtitle = reviewLabel("Brimlark needs a couple of permissions on this computer to capture and record. "
                                "Click a row to open the desktop's settings.",
                                controlFont(13, QFont::Normal), whiteAlpha(0.7), this);
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setWordWrap(true);
    subtitle->setContentsMargins(56, 0, 56, 0);
    page->addWidget(subtitle);
    page->addSpacing(20);

    // The card holding the rows: a plain dark panel a little lighter than the window.
    auto* card = new RoundedPanel(QColor(32, 34, 36), whiteAlpha(0.1), 14, this);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (std::size_t i = 0; i < kOnboardingRequirements.size(); ++i) {
        if (i > 0) {
            auto* separator = new QWidget(card);
            separator->setFixedHeight(1);
            separator->setAutoFillBackground(true);
            QPalette line = separator->palette();
            line.setColor(QPalette::Window, whiteAlpha(0.06));
            separator->setPalette(line);
            rows->addWidget(separator);
        }
        const OnboardingRequirement requirement = kOnboardingRequirements[i];
        // Rows are stored by position in kOnboardingRequirements, but row() looks them up by the
        // enum's numeric value, so the array must list the requirements in enum order.
        m_rows[i] = new PermissionRow(requirement, card);
        m_rows[i]->onClick = [self = QPointer<OnboardingWindow>(this), requirement] {
            if (self) self->openSettings(requirement);
        };
        rows->addWidget(m_rows[i]);
    }
    auto* cardRow = new QHBoxLayout;
    cardRow->setContentsMargins(24, 0, 24, 0);
    cardRow->addWidget(card);
    page->addLayout(cardRow);
    page->addSpacing(20);

    m_continue = new ContinueButton("Get started", this);
    // Stays disabled until apply receives statuses that allow continuing.
    m_continue->setEnabled(false);
    // Continuing just closes the window, so closeEvent does the same clean-up as for the title
    // bar's button.
    connect(m_continue, &QAbstractButton::clicked, this, &QWidget::close);
    page->addWidget(m_continue, 0, Qt::AlignHCenter);
    page->addSpacing(10);

    m_footer = reviewLabel(QString(), controlFont(11, QFont::Normal), whiteAlpha(0.55), this);
    m_footer->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_footer->setWordWrap(true);
    m_footer->setContentsMargins(28, 0, 28, 0);
    // The footer takes the height left over, so text of varying length doesn't move what is above
    // it.
    page->addWidget(m_footer, 1);
}

PermissionRow* OnboardingWindow::row(OnboardingRequirement requirement) const {
    return m_rows[static_cast<std::size_t>(requirement)];
}

// Starts one background check of the requirements. Called by the constructor, by the poll timer
// and after a row's request; a call made while a check is running is dropped, so slow checks don't
// pile up.
void OnboardingWindow::refreshStates() {
    if (m_refreshInFlight) return;  // the next tick picks up what this one would have
    m_refreshInFlight = true;
    const auto token = m_generation.advance();
    platform::PermissionProvider* provider = m_services.permissions;
    m_services.workers->runThen(
        this, [provider] { return checkAllRequirements(*provider); },
        [this, token](Outcome<OnboardingStatuses> statuses) {
            // Cleared before the early return below; otherwise one failed check would leave the
            // flag set and stop all later polls.
            m_refreshInFlight = false;
            // A failed check leaves the last known statuses on display. An answer whose token
            // closeEvent has outdated is dropped.
            if (!m_generation.isCurrent(token) || !statuses.succeeded()) return;
            apply(statuses.get());
        });
}

// Expects statuses in the same order as m_rows. The button and footer follow from the whole set,
// not from a single row.
void OnboardingWindow::apply(const OnboardingStatuses& statuses) {
    for (std::size_t i = 0; i < statuses.size(); ++i) m_rows[i]->setStatus(statuses[i]);
    const ContinueAndFooter rule = continueAndFooter(statuses);
    m_continue->setEnabled(rule.continueEnabled);
    m_continue->update();
    m_footer->setText(QString::fromStdString(rule.footer));
}

// Decides from the status the row is showing, without a new check. The three actions are
// independent, so one click may request, open the settings and schedule the guide.
void OnboardingWindow::openSettings(OnboardingRequirement requirement) {
    const RowClick click = rowClick(row(requirement)->status());
    if (click.request) {
        // Linux asks nothing: the answer is the state, shown by the refresh that follows.
        platform::PermissionProvider* provider = m_services.permissions;
        m_services.workers->runThen(
            this, [provider, requirement] { checkRequirement(*provider, requirement, true); },
            [this](Outcome<void>) { refreshStates(); });
    }
    if (click.openSettings && m_services.openSettings) m_services.openSettings();
    if (click.showGuide) {
        // One guide: a quicker second click replaces the first one's.
        m_guideTimer = m_services.clock->start(kGuideDelay, false,
                                               [this, requirement] { PermissionGuide::present(requirement, m_services, this); });
    }
}

// Runs for every way of closing. The timers go first because their callbacks use this window.
void OnboardingWindow::closeEvent(QCloseEvent* event) {
    m_pollTimer.reset();
    m_guideTimer.reset();
    m_generation.advance();  // an answer still on its way finds a newer generation
    // WA_DeleteOnClose deletes the window later, not within close(), so the QPointer would still
    // be set here. Without this line, a showIfNeeded in between could show a window about to be
    // deleted. The comparison leaves another window's entry alone.
    if (sharedWindow() == this) sharedWindow() = nullptr;
    QWidget::closeEvent(event);
}

} // namespace brimlark
