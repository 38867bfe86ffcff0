/*
 * Puts a full-screen selection window on a chosen screen and turns what the user does there into
 * an outcome for the caller. begin() builds the view, wires its model's confirm, cancel and back
 * callbacks, and shows the window. Those callbacks and commitCurrentRect() all end in finish(),
 * which hides the window, moves it to a retired list until a timer closes it, and then hands the
 * outcome to the stored completion. The view has coordinates of its own, so a rectangle is shifted
 * by the screen's frame on its way out.
 */
#include "SelectionOverlayController.h"

#include "SelectionAccessories.h"

#include "ScreenHelpers.h"
#include "SelectionOverlayView.h"
#include "app/controls/ScreenChanges.h"

#include "app/controls/WindowShape.h"
#include "app/controls/Theme.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace brimlark {

namespace {

constexpr int kRetiredWindowCloseDelayMs = 1000;

QScreen* chooseScreen() {
    if (QScreen* screen = screenContainingMouse()) return screen;
    if (QScreen* screen = QGuiApplication::primaryScreen()) return screen;
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

int levelFor(SelectionMode mode, RecordingOverlayStyle style) {
    if (mode == SelectionMode::screenshot) return OverlayLevel::screenSaver;
    // A recording overlay stays under the HUD that confirms it.
    return style == RecordingOverlayStyle::hudControlled ? OverlayLevel::floating : OverlayLevel::screenSaver;
}

} // namespace

SelectionOverlayController::SelectionOverlayController(QObject* parent) : QObject(parent) {}

SelectionOverlayController::~SelectionOverlayController() {
    // A QPointer turns null once its window is destroyed, so a window already deleted by its timer
    // is not deleted twice.
    delete m_window.data();
    for (const auto& window : m_retiredWindows) delete window.data();
}

SelectionOverlayView* SelectionOverlayController::view() const {
    return m_window ? qobject_cast<SelectionOverlayView*>(m_window->contentView()) : nullptr;
}

std::size_t SelectionOverlayController::retiredWindowCount() const {
    return static_cast<std::size_t>(
        std::count_if(m_retiredWindows.begin(), m_retiredWindows.end(), [](const auto& w) { return !w.isNull(); }));
}

void SelectionOverlayController::begin(BeginOptions options, Completion completion) {
    assertMainThread();
    // Must come before the new completion is stored: finish() calls whatever m_completion holds,
    // so the other order would answer the new caller with a cancel.
    finish(std::nullopt);
    m_completion = std::move(completion);

    QScreen* screen = chooseScreen();
    if (!screen) {
        finish(std::nullopt);
        return;
    }
    m_screen = screen;
    m_initialOptions = options.initialOptions;

    auto* view = new SelectionOverlayView(options.mode, options.showButtons, options.style,
                                          options.initialAspectPreset, options.initialRect);
    QPointer<SelectionOverlayController> weakSelf(this);
    QPointer<SelectionOverlayView> weakView(view);
    const SelectionMode mode = options.mode;
    view->model().onConfirm = [weakSelf, weakView, mode](const Rect& rect) {
        // With no overlay open m_window is null, so a late confirm from a hidden window is
        // dropped.
        if (!weakSelf || !weakView || !weakSelf->m_window) return;
        std::optional<RecordingOptions> recordingOptions;
        if (mode == SelectionMode::recording) {
            const SelectionAccessories* accessories = SelectionAccessories::of(weakView);
            recordingOptions = accessories ? accessories->options() : weakSelf->m_initialOptions;
        }
        weakSelf->finish(Outcome{weakSelf->toCaptureRect(rect), recordingOptions});
    };
    SelectionAccessories::install(*view, options.initialOptions, options.audioDevices);
    view->model().onCancel = [weakSelf] {
        if (weakSelf) weakSelf->finish(std::nullopt);
    };
    view->model().onBack = [weakSelf, onBack = options.onBack] {
        // The caller hears of the step back before the completion reports no outcome. The
        // controller is tested only afterwards, because onBack may have destroyed it.
        if (onBack) onBack();
        if (weakSelf) weakSelf->finish(std::nullopt);
    };

    auto* window = new KeyableBorderlessWindow(levelFor(options.mode, options.style));
    window->setContentView(view);
    window->setGeometry(ScreenChanges::shared().onScreen(screen->geometry()));  // as screenFrame() has it
    // Grabbed before the window is shown, or the overlay would be in its own picture.
    if (!compositorRunning()) view->setBackdrop(screen->grabWindow(0));
    m_window = window;
    window->orderFrontAndMakeKey();
}

void SelectionOverlayController::finish(std::optional<Outcome> outcome) {
    assertMainThread();
    // Taken out of the member first, so a finish() reached again from the completion finds nothing
    // to call.
    Completion completion = std::exchange(m_completion, nullptr);
    if (KeyableBorderlessWindow* window = m_window) {
        window->orderOut();
        // Hidden now but destroyed later: finish() can be called from a mouse or key handler of
        // this window's view, which still has to return.
        m_retiredWindows.emplace_back(window);
        QPointer<SelectionOverlayController> weakSelf(this);
        // Timed on the window itself: it is closed even when the controller has gone.
        QTimer::singleShot(kRetiredWindowCloseDelayMs, window, [window, weakSelf] {
            window->close();
            if (weakSelf) std::erase_if(weakSelf->m_retiredWindows, [window](const auto& w) { return w == window; });
            window->deleteLater();
        });
    }
    // Cleared before the completion runs, so the completion may call begin() without this window
    // being retired twice.
    m_window = nullptr;
    if (completion) completion(std::move(outcome));
}

std::optional<Rect> SelectionOverlayController::currentSelection() const {
    const SelectionOverlayView* v = view();
    return v ? v->model().currentSelection() : std::nullopt;
}

CaptureRect SelectionOverlayController::toCaptureRect(const Rect& viewRect) const {
    const QScreen* screen = m_screen ? m_screen.data() : QGuiApplication::primaryScreen();
    const Rect frame = screen ? screenFrame(screen) : Rect{};
    const Rect r = viewRect.standardized();
    // Both spaces have y pointing up, so the shift is plain addition: in a frame at (1440, 0), a
    // selection at (100, 200) becomes (1540, 200) and keeps its size.
    const Rect global{frame.x + r.x, frame.y + r.y, r.width, r.height};
    const auto id = displayID(screen);
    return selection::captureRect(global, frame, id ? displayOrigin(*id) : std::nullopt);
}

void SelectionOverlayController::commitCurrentRect(std::optional<RecordingOptions> optionsOverride) {
    assertMainThread();
    // A rubber band still being drawn counts as current here, and its size is not tested;
    // hasUsableSelection() is the separate check.
    const auto current = currentSelection();
    if (!current || (!m_screen && !QGuiApplication::primaryScreen())) return;
    finish(Outcome{toCaptureRect(*current), optionsOverride ? optionsOverride : m_initialOptions});
}

bool SelectionOverlayController::hasUsableSelection() const {
    const auto current = currentSelection();
    return current && selection::isUsable(*current);
}

std::optional<Rect> SelectionOverlayController::currentScreenRect() const {
    const auto current = currentSelection();
    // Unlike toCaptureRect(), there is no fallback to the primary screen.
    if (!current || !m_screen) return std::nullopt;
    const Rect frame = screenFrame(m_screen);
    return Rect{frame.x + current->x, frame.y + current->y, current->width, current->height};
}

} // namespace brimlark
