#pragma once
// What a recording selection shows besides the selection itself: the controls
// island at the top of the screen (classic island style), the camera bubble
// inside the selection, which follows the island's options at once, and the
// framed preview over the selection when the initial options carry an enabled
// frame style. Installed on a recording overlay's view; it watches the view's
// pointer events, so every change of the selection moves the bubble with it, a
// drag moves a preview already shown, and every release refreshes the preview.
// Main thread.
//
//     SelectionAccessories::install(*view, initialOptions, audioDevices);
//     auto options = SelectionAccessories::of(view)->options();      // at confirmation

#include "FramePreviewWindow.h"
#include "RecordingControlsIsland.h"
#include "SelectionWebcamBubble.h"
#include "app/core/CaptureModel.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brimlark {

namespace platform {
class KeptWindowPictures;
}

class SelectionOverlayView;

class SelectionAccessories final : public QObject {
    Q_OBJECT
public:
    static constexpr int islandTopInset = 28;

    // Only for recording overlays with initial options; the accessories belong to the view.
    static SelectionAccessories* install(SelectionOverlayView& view, std::optional<RecordingOptions> initialOptions,
                                         std::vector<AudioDevice> audioDevices);
    static SelectionAccessories* of(const QWidget* view);

    // The island's snapshot when there is an island, else the initial options.
    std::optional<RecordingOptions> options() const;

    void installRecordingIslandIfNeeded();
    void updateWebcamBubble();
    // Shows the framed preview for the current selection (global y-up rectangle) when the initial
    // options' frame style is enabled and the view is shown; otherwise hides a preview already made.
    void updateFramePreview();

    // Makes the preview on first need; the system's preview unless replaced (tests).
    std::function<FramePreviewWindow*(const FrameStyle&)> makeFramePreview;

    RecordingControlsIsland* island() const { return m_island; }
    SelectionWebcamBubble* bubble() const { return m_bubble; }
    FramePreviewWindow* framePreview() const { return m_framePreview; }
    ~SelectionAccessories() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SelectionAccessories(SelectionOverlayView& view, std::optional<RecordingOptions> initialOptions,
                         std::vector<AudioDevice> audioDevices);
    void placeIsland();
    void closeFramePreview();
    std::optional<Rect> globalSelection() const;

    SelectionOverlayView& m_view;
    std::optional<RecordingOptions> m_initialOptions;
    std::vector<AudioDevice> m_audioDevices;
    QPointer<RecordingControlsIsland> m_island;
    QPointer<SelectionWebcamBubble> m_bubble;
    QPointer<FramePreviewWindow> m_framePreview;
    std::unique_ptr<platform::KeptWindowPictures> m_keptPictures;
};

} // namespace brimlark
