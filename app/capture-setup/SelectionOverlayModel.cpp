/*
 * Turns presses, drags and releases into a settled rectangle and decides what happens once it
 * settles. A press picks one of three gestures (resize, move or rubber band) by which fields it
 * fills, and the drag and the release test those fields in the same order. pendingRect_ holds the
 * settled selection, and the drag points count only without it. A new selection is either
 * confirmed at once, given an action row, or left for an outside commit. The bounds must be set
 * before a gesture, since resizing, moving and fitting use them.
 */
#include "SelectionOverlayModel.h"

namespace brimlark {

SelectionOverlayModel::SelectionOverlayModel(SelectionMode mode, bool showButtons, RecordingOverlayStyle style,
                                             AspectRatioPreset aspectPreset, std::optional<Rect> initialRect)
    : mode_(mode), showButtons_(showButtons), style_(style), aspectPreset_(aspectPreset), pendingRect_(initialRect) {}

std::optional<Rect> SelectionOverlayModel::currentSelection() const {
    if (pendingRect_) return pendingRect_->standardized();
    return selection::spanned(dragStart_, dragCurrent_);
}

OverlayCursor SelectionOverlayModel::mouseDown(Point p) {
    if (pendingRect_) {
        // Corners are tested before the inside, so a press that matches both resizes instead of
        // moving.
        if (const auto anchor = selection::resizeAnchorForCorner(p, *pendingRect_)) {
            resizeAnchor_ = anchor;
            moveStartRect_.reset();
            moveStartPoint_.reset();
            dragStart_.reset();
            dragCurrent_.reset();
            return OverlayCursor::crosshair;
        }
        if (pendingRect_->contains(p)) {
            // The rectangle and the press point are kept for the whole move. Each drag starts
            // again from them and not from the last result, so errors cannot add up.
            moveStartRect_ = pendingRect_;
            moveStartPoint_ = p;
            dragStart_.reset();
            dragCurrent_.reset();
            return OverlayCursor::closedHand;
        }
    }
    // A press outside a settled selection throws it away and starts a new one.
    hideActions();
    // Both ends start at the press point, so a click without a drag spans 0×0 and is discarded on
    // release, leaving no selection.
    dragStart_ = dragCurrent_ = p;
    return OverlayCursor::crosshair;
}

void SelectionOverlayModel::mouseDragged(Point p) {
    if (resizeAnchor_) {
        pendingRect_ = selection::resizedRect(*resizeAnchor_, p, bounds_, aspectPreset_);
    } else if (moveStartRect_ && moveStartPoint_) {
        pendingRect_ = selection::movedRect(*moveStartRect_, *moveStartPoint_, p, bounds_);
    } else if (dragStart_) {
        dragCurrent_ = p;  // not clamped: with no preset a selection may reach onto another screen
    }
}

OverlayCursor SelectionOverlayModel::mouseUp(Point p) {
    // The release point is not used, as the last drag already placed the rectangle. Ending a
    // resize or move neither confirms nor raises the row's generation.
    if (resizeAnchor_) {
        resizeAnchor_.reset();
        return OverlayCursor::arrow;
    }
    if (moveStartRect_ || moveStartPoint_) {
        moveStartRect_.reset();
        moveStartPoint_.reset();
        return OverlayCursor::arrow;
    }
    dragCurrent_ = p;
    const Rect candidate = selection::spanned(dragStart_, dragCurrent_).value_or(Rect{});
    dragStart_.reset();
    dragCurrent_.reset();
    // The size test comes before the aspect fit, so a fitted selection may end up smaller than 8.
    if (!selection::isUsable(candidate)) return OverlayCursor::arrow;
    pendingRect_ = selection::applyAspect(candidate, bounds_, aspectPreset_);
    if (mode_ == SelectionMode::recording) {
        // The HUD confirms its own style; the others show their row or sheet under the selection.
        if (style_ != RecordingOverlayStyle::hudControlled) showActions(*pendingRect_);
    } else if (showButtons_) {
        showActions(*pendingRect_);
    } else if (onConfirm) {
        // Comes last because the callback may end the overlay; no member is touched after it.
        onConfirm(*pendingRect_);
    }
    return OverlayCursor::arrow;
}

OverlayCursor SelectionOverlayModel::mouseMoved(Point p) const {
    if (pendingRect_) {
        if (selection::resizeAnchorForCorner(p, *pendingRect_)) return OverlayCursor::crosshair;
        return pendingRect_->contains(p) ? OverlayCursor::openHand : OverlayCursor::arrow;
    }
    return OverlayCursor::crosshair;
}

bool SelectionOverlayModel::keyDown(bool isEscape, std::string_view charactersIgnoringModifiers) {
    if (!isEscape && charactersIgnoringModifiers != ".") return false;
    if (onCancel) onCancel();
    return true;
}

bool SelectionOverlayModel::confirmKeyDown() {
    if (!pendingRect_ || (mode_ == SelectionMode::recording && style_ == RecordingOverlayStyle::hudControlled))
        return false;
    confirmSelection();
    return true;
}

void SelectionOverlayModel::setAspectPreset(AspectRatioPreset preset) {
    aspectPreset_ = preset;
    // Fits the current rectangle, not the one first drawn, which is not kept.
    if (pendingRect_) pendingRect_ = selection::applyAspect(*pendingRect_, bounds_, preset);
}

void SelectionOverlayModel::cancelSelection() {
    if (onCancel) onCancel();
}

void SelectionOverlayModel::confirmSelection() {
    if (pendingRect_ && onConfirm) onConfirm(*pendingRect_);
}

void SelectionOverlayModel::showActions(const Rect& selection) {
    actionRowSelection_ = selection;
    // Never reset, so a row placed again after hideActions() always has a number the view has not
    // seen.
    ++actionRowGeneration_;
}

// Drops the settled selection as well as the row, which lets currentSelection() fall back to the
// rubber band.
void SelectionOverlayModel::hideActions() {
    actionRowSelection_.reset();
    pendingRect_.reset();
}

} // namespace brimlark
