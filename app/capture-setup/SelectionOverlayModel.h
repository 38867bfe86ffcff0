#pragma once
// The selection overlay's state and gestures, without a window: the view forwards presses, drags,
// releases, hovers and keys here in its y-up space (see SelectionGeometry.h) and paints what this
// holds. Tests drive it directly. Main thread.
//
//   Empty ──press──▶ Rubber band ──release ≥ 8×8──▶ Settled ──corner──▶ Resizing ──release──▶ Settled
//                                  └─ smaller ──▶ Empty       └─inside──▶ Moving ───release──▶ Settled
//                                                             └─outside─▶ Rubber band (a new one)
// Escape or "." cancels in every state; Return confirms a settled selection where the overlay
// confirms it itself (not when the recording HUD does).

#include "SelectionGeometry.h"

#include <functional>
#include <optional>

namespace brimlark {

enum class OverlayCursor { arrow, crosshair, openHand, closedHand };

class SelectionOverlayModel {
public:
    SelectionOverlayModel(SelectionMode mode, bool showButtons, RecordingOverlayStyle style,
                          AspectRatioPreset aspectPreset, std::optional<Rect> initialRect);

    // Wired by the controller. A rectangle is in view coordinates.
    std::function<void(const Rect&)> onConfirm;
    std::function<void()> onCancel;
    std::function<void()> onBack;

    // The view's bounds (origin 0, 0; the covered screen's size).
    void setBounds(Size size) { bounds_ = {0, 0, size.width, size.height}; }
    const Rect& bounds() const { return bounds_; }

    // The cursor to show after the event.
    OverlayCursor mouseDown(Point p);
    void mouseDragged(Point p);
    OverlayCursor mouseUp(Point p);
    OverlayCursor mouseMoved(Point p) const;
    // Escape, or a key whose text without modifiers is "."; true when the key was taken.
    bool keyDown(bool isEscape, std::string_view charactersIgnoringModifiers);
    // Return or Enter: the confirm button's action when the overlay has one and a selection is
    // settled; true when the key was taken.
    bool confirmKeyDown();

    // The Cancel and confirm buttons of the row.
    void cancelSelection();
    void confirmSelection();

    SelectionMode mode() const { return mode_; }
    bool showButtons() const { return showButtons_; }
    RecordingOverlayStyle style() const { return style_; }
    AspectRatioPreset aspectPreset() const { return aspectPreset_; }
    // A new preset in force; a settled selection is fitted to it around its centre.
    void setAspectPreset(AspectRatioPreset preset);

    // The settled selection, else the rubber band in progress.
    std::optional<Rect> currentSelection() const;
    const std::optional<Rect>& pendingRect() const { return pendingRect_; }
    bool isRubberBanding() const { return dragStart_.has_value() && dragCurrent_.has_value(); }
    bool isResizing() const { return resizeAnchor_.has_value(); }
    bool isMoving() const { return moveStartRect_.has_value(); }

    // The selection the button row (the aspect sheet, for that style) was placed for, while the row is
    // shown; a new number each time
    // it is placed, so the view rebuilds the row even for the same rectangle.
    const std::optional<Rect>& actionRowSelection() const { return actionRowSelection_; }
    int actionRowGeneration() const { return actionRowGeneration_; }

private:
    void showActions(const Rect& selection);
    void hideActions();

    SelectionMode mode_;
    bool showButtons_;
    RecordingOverlayStyle style_;
    AspectRatioPreset aspectPreset_;
    Rect bounds_;
    std::optional<Point> dragStart_;
    std::optional<Point> dragCurrent_;
    std::optional<Rect> moveStartRect_;
    std::optional<Point> moveStartPoint_;
    std::optional<Point> resizeAnchor_;
    std::optional<Rect> pendingRect_;
    std::optional<Rect> actionRowSelection_;
    int actionRowGeneration_ = 0;
};

} // namespace brimlark
