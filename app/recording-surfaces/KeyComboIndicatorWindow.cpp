/*
 * Shows pressed key combinations as a row of chips on a floating plate that fades in and out. The
 * static setEnabled owns the single instance: it builds the window first and then starts the key
 * monitor, whose presses are posted to the main thread. There handle turns a press into names, and
 * show rebuilds the row, places the plate, fades it in and starts the hide timer, which leads to
 * fadeOut. A count of shown combinations ties the two fades together, so an old fade-out cannot
 * take down a newer combination.
 */
#include "KeyComboIndicatorWindow.h"

#include "KeyComboGlyphs.h"
#include "SurfaceClock.h"
#include "SurfaceGeometry.h"

#include "app/controls/RoundedPanel.h"
#include "app/controls/Theme.h"
#include "app/core/DiagnosticLog.h"
#include "app/core/MainThread.h"
#include "platform/foundation/Error.h"

#include <QGuiApplication>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace brimlark {

namespace {

constexpr int chipHeight = 36, chipMinWidth = 36, chipPadding = 8;
constexpr int plateMinWidth = 80, plateMinHeight = 48, plateHorizontal = 12, plateVertical = 9;
constexpr double plateRadius = 14;

// Returned by reference so that setEnabled can both test the one instance and replace or clear it.
KeyComboIndicatorWindow*& sharedIndicator() {
    static KeyComboIndicatorWindow* indicator = nullptr;
    return indicator;
}


} // namespace

KeyComboGlyphChip::KeyComboGlyphChip(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    setFont(controlFont(17, QFont::DemiBold));
    setAccessibleName(text);
    setFixedSize(sizeHint());
}

// Padding counts on both sides: a 40 px name gives 40 + 16 = 56, while a 10 px letter gives 26 and
// is raised to the 36 minimum, which makes a square chip.
QSize KeyComboGlyphChip::sizeHint() const {
    const int textWidth = fontMetrics().horizontalAdvance(m_text);
    return {std::max(chipMinWidth, textWidth + 2 * chipPadding), chipHeight};
}

void KeyComboGlyphChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(QPen(whiteAlpha(0.3), 0.5));
    painter.setBrush(whiteAlpha(0.2));
    // The inset is half the 0.5 pen width, so the edge line lies wholly inside the widget and is
    // not clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 6, 6);
    painter.setPen(Qt::white);
    painter.drawText(rect().adjusted(chipPadding, 0, -chipPadding, 0), Qt::AlignCenter, m_text);
}

void KeyComboIndicatorWindow::setEnabled(bool enabled) { setEnabled(enabled, {}); }

// Turning on when already on changes nothing, and the services passed then are ignored. Turning
// off stops everything at once through tearDown, although the object itself is deleted later from
// the event loop. Clearing the pointer lets the next turn-on build a fresh instance.
void KeyComboIndicatorWindow::setEnabled(bool enabled, Services services) {
    assertMainThread();
    KeyComboIndicatorWindow*& indicator = sharedIndicator();
    if (enabled) {
        if (indicator) return;
        indicator = new KeyComboIndicatorWindow(std::move(services));
        indicator->buildWindowIfNeeded();
        indicator->startListening();
        return;
    }
    if (!indicator) return;
    indicator->tearDown();
    indicator->deleteLater();
    indicator = nullptr;
}

KeyComboIndicatorWindow* KeyComboIndicatorWindow::shared() { return sharedIndicator(); }

KeyComboIndicatorWindow::KeyComboIndicatorWindow(Services services) : m_services(services) {
    if (!m_services.clock) m_services.clock = &SurfaceClock::system();
}

KeyComboIndicatorWindow::~KeyComboIndicatorWindow() { tearDown(); }

void KeyComboIndicatorWindow::buildWindowIfNeeded() {
    if (m_window) return;
    m_window = std::make_unique<FloatingSurface>(FloatingSurfaceOptions{.level = SurfaceLevel::popUpMenu,
                                                                        .excludedFromCapture = true,
                                                                        .clickThrough = true,
                                                                        .takesKeyboard = false,
                                                                        .cornerRadius = plateRadius});
    m_window->setWindowTitle(QStringLiteral("Brimlark Key Combination"));
    m_window->resize(300, 60);
    auto* outer = new QHBoxLayout(m_window.get());
    outer->setContentsMargins(0, 0, 0, 0);
    // A dark rounded plate with a faint white edge, holding the chips' row.
    auto* plate = new RoundedPanel(QColor::fromRgbF(0.08f, 0.085f, 0.1f, 0.92f), whiteAlpha(0.14), plateRadius);
    outer->addWidget(plate);
    m_stack = new QHBoxLayout(plate);
    m_stack->setSpacing(6);
    m_stack->setContentsMargins(plateHorizontal, plateVertical, plateHorizontal, plateVertical);
    m_stack->setAlignment(Qt::AlignCenter);
    // The fade starts from this value, so it has to agree with the window's opacity on the next
    // line.
    m_alpha = 0;
    m_window->setWindowOpacity(0);
}

void KeyComboIndicatorWindow::startListening() {
    if (!m_services.listen || m_globalMonitor) return;
    try {
        // Presses go to the main thread and are dropped once the indicator is gone. One monitor
        // covers every window, ours included: raw events do not care who has the focus.
        m_globalMonitor = std::make_unique<platform::GlobalInputMonitor>(
            platform::InputEventTypes::keys, [this](const platform::InputEvent& event) {
                // Releases are dropped here, before anything is queued for the main thread.
                if (event.kind != platform::InputEventKind::keyPress) return;
                postToMain(this, [this, event] { handle(event); });
            });
    } catch (const Error& e) {
        // A monitor that cannot be created leaves m_globalMonitor null, so isListening() reports
        // false while the indicator itself stays usable through handle().
        logDiagnostic("[key-combos] keys are not shown: " + e.message());
    }
}

void KeyComboIndicatorWindow::handle(const platform::InputEvent& event) {
    assertMainThread();
    if (event.kind != platform::InputEventKind::keyPress) return;
    const QStringList glyphs = keyComboGlyphs(event.modifiers, event.keysym);
    if (!glyphs.isEmpty()) show(glyphs);
}

void KeyComboIndicatorWindow::show(const QStringList& keys) {
    if (!m_window || !m_stack) return;
    // Advanced before anything else, so that a fade-out still under way sees a newer combination
    // when it ends.
    ++m_shown;
    // takeAt gives up the layout item without deleting its widget, so both are deleted here. They
    // go at once, so that chips() and the size measured below count only the new row.
    while (QLayoutItem* item = m_stack->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& key : keys) {
        auto* chip = new KeyComboGlyphChip(key);
        m_stack->addWidget(chip);
        // Shown now, not when the layout gets round to it, so the plate is sized for it below.
        chip->show();
    }
    positionBottomCenter();
    m_window->orderFront();
    animateAlpha(1, fadeInSeconds, nullptr);
    // Replacing the previous timer is what restarts the delay for each new combination.
    m_hideTimer = m_services.clock->start(hideDelay, false, [this] { fadeOut(); });
}

QStringList KeyComboIndicatorWindow::chips() const {
    QStringList texts;
    if (!m_stack) return texts;
    for (int i = 0; i < m_stack->count(); ++i)
        if (const auto* chip = qobject_cast<const KeyComboGlyphChip*>(m_stack->itemAt(i)->widget())) texts << chip->text();
    return texts;
}

void KeyComboIndicatorWindow::positionBottomCenter() {
    // Makes the layout take in the new chips before its size is read.
    m_stack->activate();
    // The size hint includes the row's margins. They are taken off here and added back below as 24
    // and 18, before the minimums apply. Two 36 px chips with the 6 px gap are 78 x 36, giving a
    // 102 x 54 plate; one chip gives 60, raised to 80.
    const QSize fitting = m_stack->sizeHint() - QSize(2 * plateHorizontal, 2 * plateVertical);
    const QSize size(std::max(fitting.width() + 24, plateMinWidth), std::max(fitting.height() + 18, plateMinHeight));
    m_window->setFixedSize(size);
    const auto frame = designFrame(QGuiApplication::primaryScreen(), ScreenArea::visible);
    if (!frame) return;  // no main screen: resized where it was
    const Rect placed = bottomCentred(*frame, {double(size.width()), double(size.height())}, bottomInset);
    m_window->move(SurfaceSpace::current().toScreen(placed).topLeft());
}

// Fades from the present opacity, not from a fixed end: a combination arriving when the plate has
// faded to 0.4 brings it from 0.4 back to 1 without a jump.
void KeyComboIndicatorWindow::animateAlpha(double to, double seconds, std::function<void()> done) {
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(m_alpha);
    animation->setEndValue(to);
    animation->setDuration(static_cast<int>(seconds * 1000));
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_alpha = v.toDouble();
        if (m_window) m_window->setWindowOpacity(m_alpha);
    });
    if (done) connect(animation, &QVariantAnimation::finished, this, std::move(done));
    // One name for both directions: a combination during the fade-out takes over from it.
    m_animations.start(fadeAnimation, animation);
}

void KeyComboIndicatorWindow::fadeOut() {
    m_hideTimer.reset();
    if (!m_window) return;
    // If the count is 3 now and a new combination makes it 4, the completion below finds a
    // mismatch and leaves the window up.
    const std::uint64_t shownAtFade = m_shown;
    animateAlpha(0, fadeOutSeconds, [this, shownAtFade] {
        if (m_window && m_shown == shownAtFade) m_window->orderOut();
    });
}

// Runs from setEnabled and again from the destructor, so the window is checked for null. The timer
// and monitor go first, so that neither starts new work on a closing window. The row belongs to
// the window's widgets, hence its pointer is cleared with them.
void KeyComboIndicatorWindow::tearDown() {
    m_hideTimer.reset();
    m_globalMonitor.reset();
    m_animations.remove(fadeAnimation);
    if (m_window) m_window->orderOut();
    m_window.reset();
    m_stack = nullptr;
}

} // namespace brimlark
