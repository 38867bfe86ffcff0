#pragma once
// Shows a finished recording being described, step by step: reading the movie, indexing the
// events, building the chapters. When the steps are done the record is stored under the capture's path and handed to `onComplete`.
// Cancel or Escape stops it for good: a cancelled window never reports completion. One
// window at a time.

#include "ContentControls.h"
#include "app/core/CaptureModel.h"
#include "app/core/ContentMetadata.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPushButton;

namespace brimlark {

class CaptureContentMetadataStore;

class TransformationWindow final : public QWidget {
    Q_OBJECT
public:
    // The rows of the three steps, in the order they run.
    static constexpr int kReadMetadata = 0;
    static constexpr int kIndexEvents = 1;
    static constexpr int kBuildChapters = 2;

    // The window open now, or a new one that starts at once. The record goes to `store`
    // (the shared store when none is given). Main thread.
    static TransformationWindow* present(const Capture& capture, std::optional<RecordingIntent> intent,
                                         std::optional<std::string> eventsPath,
                                         CaptureContentMetadataStore* store = nullptr);
    static TransformationWindow* shared() { return sharedWindow().data(); }

    std::function<void(const CaptureContentMetadata&)> onComplete;
    std::function<void()> onCancel;

    const std::vector<TransformationTaskRow*>& rows() const { return m_rows; }
    bool didComplete() const { return m_didComplete; }
    bool didCancel() const { return m_didCancel; }
    double durationSeconds() const { return m_durationSeconds; }
    std::int64_t markerCount() const { return m_markerCount; }
    const std::vector<Chapter>& chapters() const { return m_chapters; }
    QPushButton* cancelButton() const { return m_cancelButton; }

    // Ignored once completed or cancelled; otherwise drops both callbacks, closes, then calls
    // the dropped `onCancel`.
    void cancelTapped();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    TransformationWindow(Capture capture, std::optional<RecordingIntent> intent,
                         std::optional<std::string> eventsPath, CaptureContentMetadataStore* store);
    void start();
    void indexEvents();
    void buildChapters(std::vector<double> markers);
    void complete();
    static QPointer<TransformationWindow>& sharedWindow();

    Capture m_capture;
    std::optional<RecordingIntent> m_intent;
    std::optional<std::string> m_eventsPath;
    CaptureContentMetadataStore* m_store;
    std::vector<TransformationTaskRow*> m_rows;
    QPushButton* m_cancelButton = nullptr;
    bool m_didComplete = false;
    bool m_didCancel = false;
    std::optional<double> m_movieDuration;
    double m_durationSeconds = 0;
    std::int64_t m_markerCount = 0;
    std::vector<Chapter> m_chapters;
};

} // namespace brimlark
