#pragma once
// Runs the area selection overlay: one frameless full-screen window on the screen under the
// pointer, in which the user drags out, moves and resizes a rectangle. An overlay ends with an
// Outcome (the rectangle in global display points and, for recordings, the options) or with none
// (cancelled); its completion is called exactly once. At most one overlay is open; a window that
// ended is hidden at once and closed 1.0 s later. Main thread.

#include "KeyableBorderlessWindow.h"
#include "SelectionGeometry.h"

#include "RecordingCore/RecorderQueries.h"
#include "app/core/CaptureModel.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class QScreen;

namespace brimlark {

class SelectionOverlayView;

class SelectionOverlayController : public QObject {
    Q_OBJECT
public:
    struct Outcome {
        CaptureRect rect;
        std::optional<RecordingOptions> recordingOptions;  // absent for screenshots
        bool operator==(const Outcome&) const = default;
    };
    using Completion = std::function<void(std::optional<Outcome>)>;

    struct BeginOptions {
        SelectionMode mode = SelectionMode::screenshot;
        bool showButtons = false;  // screenshots: a Cancel/Capture row instead of confirming on release
        std::optional<RecordingOptions> initialOptions;
        std::vector<AudioDevice> audioDevices;
        RecordingOverlayStyle style = RecordingOverlayStyle::classicIsland;
        AspectRatioPreset initialAspectPreset = AspectRatioPreset::any;
        std::optional<Rect> initialRect;  // view coordinates, shown as a settled selection
        std::function<void()> onBack;
    };

    explicit SelectionOverlayController(QObject* parent = nullptr);
    ~SelectionOverlayController() override;

    // Opens an overlay, first ending an open one as cancelled.
    void begin(BeginOptions options, Completion completion);
    // Ends the overlay; none means cancelled. Nothing happens when none is open.
    void finish(std::optional<Outcome> outcome);
    // Confirms the current selection from outside (the recording HUD); nothing without one.
    void commitCurrentRect(std::optional<RecordingOptions> optionsOverride);

    bool hasUsableSelection() const;
    // The current selection in the global y-up space, or none.
    std::optional<Rect> currentScreenRect() const;

    // The open overlay's window and view (none when closed), and the ended windows still waiting
    // for their close.
    KeyableBorderlessWindow* window() const { return m_window; }
    SelectionOverlayView* view() const;
    std::size_t retiredWindowCount() const;

private:
    std::optional<Rect> currentSelection() const;
    CaptureRect toCaptureRect(const Rect& viewRect) const;

    QPointer<KeyableBorderlessWindow> m_window;
    QPointer<QScreen> m_screen;
    std::vector<QPointer<KeyableBorderlessWindow>> m_retiredWindows;
    Completion m_completion;
    std::optional<RecordingOptions> m_initialOptions;
};

} // namespace brimlark
