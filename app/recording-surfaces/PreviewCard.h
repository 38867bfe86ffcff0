#pragma once
// The small card that opens in the bottom-left corner of the screen for a saved capture: the
// screenshot (or the recording as a silent loop) and, while the pointer is over it, four chips:
// close, upload (with its menu), show in folder, copy. A new card never closes an older one: each
// opens at the same corner above the cards before it, and stays until the user closes it. The card
// never takes the keyboard focus.
//
// The card asks for uploads and visibility changes by posting "BrimlarkPinCardRequestsUpload" and
// "BrimlarkPinCardRequestsVisibility" (PostCaptureActions.h), and follows the outcome through the
// capture manager's update notification: the chip, its menu and the round overlay (a spinner while
// uploading, a checkmark that springs in when the upload completes) always show the manager's copy
// of the capture. Everything else (the editor, the folder) goes to the post-capture actions.

#include "CaptureCardRules.h"
#include "CardServices.h"

#include "app/core/CaptureModel.h"
#include "platform/foundation/Geometry.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QLabel;
class QMenu;

namespace brimlark {

class CaptureManager;
class CardSpinner;
class FloatingSurface;
class GlassButton;
class LoopingVideoPreview;
class NamedAnimations;
class SurfaceTimer;

// The checkmark's spring from 0.2 to 1.0 as a fraction of the way (0 at the start, settling at 1,
// overshooting on the way), `seconds` after it started; and how long it takes to settle.
double checkmarkSpring(double seconds);
double checkmarkSpringSeconds();

class PreviewCard final : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 280, kHeight = 175;
    static constexpr double kCornerInset = 20;
    static constexpr int kChipSize = 28, kChipInset = 8;
    static constexpr double kChipFadeSeconds = 0.14;
    static constexpr double kFeedbackSeconds = 1.2;     // the copy chip's answer, the checkmark's stay
    static constexpr double kOverlayFadeSeconds = 0.3;

    // Makes, places and shows a card for the capture; the manager is held weakly.
    static PreviewCard* open(const Capture& capture, CaptureManager* manager, CardServices services);
    // The open cards, oldest first.
    static std::vector<PreviewCard*> openCards();
    // Closes and deletes every open card (quit, tests).
    static void closeAll();

    // Where a card of `size` goes in the screen's visible frame (design space, y up): 20 in from
    // the left and the bottom.
    static Rect placement(const Rect& visibleFrame, Size size);

    ~PreviewCard() override;

    const Capture& capture() const { return m_capture; }
    FloatingSurface* window() const;

    // The chips' actions.
    void closeCard();
    void showUploadMenu();
    void reveal();
    void copy();
    // A click (not a drag) on the media.
    void clickMedia();
    // The menu's actions.
    void performCloudUpload();
    void copyShareLink();
    void changeVisibility(const QString& visibility);
    // The menu as it would open now, and as a widget (not shown).
    std::vector<UploadMenuItem> uploadMenuItems() const;
    std::unique_ptr<QMenu> buildUploadMenu();

    // Shows or hides the chips as the pointer enters or leaves.
    void setChipsVisible(bool visible);
    bool chipsVisible() const { return m_chipsVisible; }

    // What the card shows, for tests and pictures.
    GlassButton* closeChip() const { return m_chips[0]; }
    GlassButton* uploadChip() const { return m_chips[1]; }
    GlassButton* revealChip() const { return m_chips[2]; }
    GlassButton* copyChip() const { return m_chips[3]; }
    QLabel* fileNameLabel() const { return m_fileName; }
    LoopingVideoPreview* loop() const { return m_loop; }
    // The screenshot, once decoded (null for a recording or an unreadable file).
    const QImage& picture() const { return m_picture; }
    bool pictureSettled() const { return m_pictureSettled; }
    UploadOverlay overlayState() const { return m_overlay; }
    bool overlayShown() const;
    bool checkmarkShown() const;
    const std::string& lastUploadStatus() const { return m_lastUploadStatus; }
    const NamedAnimations& animations() const { return *m_animations; }

signals:
    // The screenshot was decoded, or is known not to be a picture.
    void pictureLoaded();

private:
    class Window;
    class Media;
    class Overlay;
    PreviewCard(const Capture& capture, CaptureManager* manager, CardServices services);
    void build();
    const Capture* currentEntry() const;
    void refreshUploadChip();
    void showSpinner();
    void showCompletion();
    void hideOverlay();
    void showCopyFeedback(bool succeeded);
    void applyChipOpacity();
    void windowClosed();

    Capture m_capture;
    QPointer<CaptureManager> m_manager;
    CardServices m_services;
    std::unique_ptr<Window> m_window;
    std::unique_ptr<NamedAnimations> m_animations;
    GlassButton* m_chips[4] = {};
    double m_chipOpacity = 0;
    bool m_chipsVisible = false;
    Overlay* m_overlayView = nullptr;
    CardSpinner* m_spinner = nullptr;
    UploadOverlay m_overlay = UploadOverlay::hidden;
    QLabel* m_fileName = nullptr;
    Media* m_media = nullptr;
    LoopingVideoPreview* m_loop = nullptr;
    QImage m_picture;
    bool m_pictureSettled = false;
    std::string m_lastUploadStatus;
    std::unique_ptr<SurfaceTimer> m_copyRestore;
    std::unique_ptr<SurfaceTimer> m_overlayDismiss;
    std::uint64_t m_observer = 0;
};

} // namespace brimlark
