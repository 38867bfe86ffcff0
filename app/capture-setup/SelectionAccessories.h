#pragma once
// What a recording selection shows besides the selection itself: the controls
// island at the top of the screen (classic island style) and the camera bubble
// inside the selection, which follows the island's options at once. Installed
// on a recording overlay's view; it watches the view's pointer events, so
// every change of the selection moves the bubble with it. Main thread.
//
//     SelectionAccessories::install(*view, initialOptions, audioDevices);
//     auto options = SelectionAccessories::of(view)->options();      // at confirmation

#include "RecordingControlsIsland.h"
#include "SelectionWebcamBubble.h"
#include "app/core/CaptureModel.h"

#include <QObject>
#include <QPointer>

#include <optional>
#include <vector>

namespace brimlark {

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

    RecordingControlsIsland* island() const { return m_island; }
    SelectionWebcamBubble* bubble() const { return m_bubble; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SelectionAccessories(SelectionOverlayView& view, std::optional<RecordingOptions> initialOptions,
                         std::vector<AudioDevice> audioDevices);
    void placeIsland();

    SelectionOverlayView& m_view;
    std::optional<RecordingOptions> m_initialOptions;
    std::vector<AudioDevice> m_audioDevices;
    QPointer<RecordingControlsIsland> m_island;
    QPointer<SelectionWebcamBubble> m_bubble;
};

} // namespace brimlark
