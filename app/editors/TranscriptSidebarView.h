#pragma once
// The editor's transcript column for a recording: the transcript as time-stamped lines, the AI
// actions as a two-column grid of buttons, a field for a request of one's own, and a status line
// that says what was copied. The view only reports clicks; the editor window decides what they
// do. Main thread only.

#include "app/sharing/AIActionTemplates.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace brimlark {

class SurfaceClock;
class SurfaceTimer;

enum class AskStatusTone { neutral, success, error };

class TranscriptSidebarView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double askStatusSeconds = 2.4;

    // The colour of the status line in each tone: secondary text, green, red.
    static QColor toneColor(AskStatusTone tone);

    explicit TranscriptSidebarView(SurfaceClock& clock, QWidget* parent = nullptr);
    ~TranscriptSidebarView() override;

    std::string captureTitle;  // the capture's file name; kept, not shown
    std::function<void(const AIActionTemplate&)> onTemplateClicked;
    std::function<void(const std::string&)> onCustomPromptCommitted;  // the request, trimmed
    std::function<void(const TranscriptSegment&)> onSegmentClicked;

    // Replaces the transcript lines, one per segment in the given order.
    void setSegments(const std::vector<TranscriptSegment>& segments);
    // The line under the title ("Loading…" until the window has read the transcript).
    void setStatus(const QString& text);
    // Shows `text` in the tone's colour; 2.4 s later the line is emptied and turns neutral again.
    // A newer message restarts the period.
    void setAskStatus(const QString& text, AskStatusTone tone);

    // The control actions.
    void templateButtonClicked(const QString& id);
    void customInputCommitted();
    void segmentRowClicked(int index);

    QLabel* statusLabel() const { return statusLabel_; }
    QLabel* askStatus() const { return askStatus_; }
    AskStatusTone askStatusTone() const { return askTone_; }
    QLineEdit* customInput() const { return customInput_; }
    QScrollArea* scrollView() const { return scrollView_; }
    QScrollArea* templatesScroll() const { return templatesScroll_; }
    QGridLayout* templatesGrid() const { return templatesGrid_; }
    // The transcript line buttons, in order.
    std::vector<QAbstractButton*> segmentRows() const;
    // The action button of a template id; null when there is none.
    QPushButton* templateButton(const QString& id) const;

private:
    SurfaceClock& clock_;
    QScrollArea* scrollView_ = nullptr;
    QVBoxLayout* segmentsStack_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QScrollArea* templatesScroll_ = nullptr;
    QGridLayout* templatesGrid_ = nullptr;
    QLineEdit* customInput_ = nullptr;
    QLabel* askStatus_ = nullptr;
    AskStatusTone askTone_ = AskStatusTone::neutral;
    std::unique_ptr<SurfaceTimer> askStatusReset_;
    std::vector<TranscriptSegment> segments_;
};

} // namespace brimlark
