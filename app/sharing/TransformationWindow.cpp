/*
 * Shows the progress of preparing a recording while workers do the reading. The steps form a
 * chain: start() reads the length, its answer calls indexEvents(), that one calls buildChapters(),
 * and complete() stores the assembled metadata. A step that fails does not break the chain but
 * hands on an empty value. m_didCancel and m_didComplete decide how the window ends: after a
 * cancel the answers are ignored, and after completion closing is no longer a cancel. One window
 * is shared at a time, through a QPointer.
 */
#include "TransformationWindow.h"

#include "CaptureContentAnalyzer.h"
#include "app/composition/PlayerView.h"
#include "app/controls/DarkSurfaceLook.h"
#include "app/controls/ReviewTheme.h"
#include "app/controls/TextLabel.h"
#include "app/controls/Theme.h"
#include "app/core/CaptureContentMetadataStore.h"
#include "app/core/WorkerPool.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimlark {

namespace {

// Only the plural has a %1 to fill, so 1 gives "1 marker" and 0 gives "0 markers".
QString countText(std::int64_t count, const char* one, const char* many) {
    return count == 1 ? QString::fromLatin1(one) : QString::fromLatin1(many).arg(count);
}

} // namespace

// The QPointer does not own the window and turns null by itself when the window is destroyed, so
// it cannot dangle.
QPointer<TransformationWindow>& TransformationWindow::sharedWindow() {
    static QPointer<TransformationWindow> window;
    return window;
}

TransformationWindow* TransformationWindow::present(const Capture& capture, std::optional<RecordingIntent> intent,
                                                    std::optional<std::string> eventsPath,
                                                    CaptureContentMetadataStore* store) {
    // While a window is open it is brought forward and returned, and the capture, intent, events
    // path and store of this call are not used.
    if (auto* open = shared()) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    // Created without a parent; WA_DeleteOnClose, set in the constructor, is what frees it.
    auto* window = new TransformationWindow(capture, intent, std::move(eventsPath), store);
    sharedWindow() = window;
    window->show();
    window->start();
    return window;
}

// A null store stands for the shared one, so complete() can use m_store without a check.
TransformationWindow::TransformationWindow(Capture capture, std::optional<RecordingIntent> intent,
                                           std::optional<std::string> eventsPath, CaptureContentMetadataStore* store)
    : m_capture(std::move(capture)), m_intent(intent), m_eventsPath(std::move(eventsPath)),
      m_store(store ? store : &CaptureContentMetadataStore::shared()) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Preparing your recording"));
    applyDarkWindowLook(this, ReviewTheme::windowBackground());
    setFixedWidth(440);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 20, 22, 16);
    column->setSpacing(0);
    column->addWidget(textLabel(QStringLiteral("Preparing your recording"), controlFont(18, QFont::DemiBold),
                                Qt::white, this));
    column->addSpacing(3);
    auto* name = textLabel(QString::fromStdString(m_capture.fileName), controlFont(12, QFont::Normal),
                           whiteAlpha(0.55), this);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);  // a long name is cut, never widens the window
    column->addWidget(name);
    column->addSpacing(12);

    // The steps this window carries out, and only those: what it cannot make yet is not listed.
    for (const char* title : {"Reading the recording", "Indexing events", "Building chapters"}) {
        auto* row = new TransformationTaskRow(QString::fromLatin1(title), this);
        // The steps find their rows through kReadMetadata, kIndexEvents and kBuildChapters, so the
        // titles have to stay in the order of those indices.
        m_rows.push_back(row);
        column->addWidget(row);
    }
    column->addSpacing(14);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    // The same button serves as Cancel and, once complete() has renamed it, as Done. What a click
    // means is therefore decided when it comes, not when it is connected.
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        if (m_didComplete) close();
        else cancelTapped();
    });
    buttons->addWidget(m_cancelButton);
    column->addLayout(buttons);
}

void TransformationWindow::start() {
    m_rows[kReadMetadata]->setState(TransformationTaskRow::State::running);
    // The job takes its own copy of the path, so the worker does not reach into the window's
    // members.
    WorkerPool::shared().runThen(
        this, [path = m_capture.path] { return CaptureContentAnalyzer::movieDuration(path); },
        [this](Outcome<std::optional<double>> duration) {
            // A cancel does not stop the job already running, so its answer may still arrive.
            // Returning here also breaks the chain, as the next step is started further down.
            if (m_didCancel) return;
            // A failed job and a movie without a readable length both end up as nullopt, which
            // marks the row as failed.
            m_movieDuration = duration.succeeded() ? duration.get() : std::nullopt;
            // The chapter step needs a plain number and gets 0 for an unknown length;
            // m_movieDuration keeps the difference for the metadata.
            m_durationSeconds = m_movieDuration.value_or(0);
            if (m_movieDuration)
                m_rows[kReadMetadata]->setState(TransformationTaskRow::State::done,
                                                QStringLiteral("%1 long").arg(playerClockText(m_durationSeconds)));
            else
                m_rows[kReadMetadata]->setState(TransformationTaskRow::State::failed,
                                                QStringLiteral("Couldn't read the movie's length."));
            // Called after a failed read as well: markers can be loaded without the length.
            indexEvents();
        });
}

void TransformationWindow::indexEvents() {
    m_rows[kIndexEvents]->setState(TransformationTaskRow::State::running);
    WorkerPool::shared().runThen(
        this,
        [eventsPath = m_eventsPath] {
            return CaptureContentAnalyzer::loadMarkers(eventsPath ? std::optional<std::filesystem::path>(*eventsPath)
                                                                  : std::nullopt);
        },
        [this](Outcome<LoadedMarkers> outcome) {
            if (m_didCancel) return;
            // A failed load goes on with an empty LoadedMarkers, so the chapters are still built
            // and the chain reaches complete().
            LoadedMarkers markers = outcome.succeeded() ? std::move(outcome.get()) : LoadedMarkers{};
            m_markerCount = markers.count;
            // The text depends on whether there was an events path at all, which tells a recording
            // without events from one whose events held no markers.
            m_rows[kIndexEvents]->setState(TransformationTaskRow::State::done,
                                           m_eventsPath ? countText(m_markerCount, "1 marker", "%1 markers")
                                                        : QStringLiteral("No events were recorded"));
            buildChapters(std::move(markers.seconds));
        });
}

void TransformationWindow::buildChapters(std::vector<double> markers) {
    m_rows[kBuildChapters]->setState(TransformationTaskRow::State::running);
    WorkerPool::shared().runThen(
        this,
        [markers = std::move(markers), duration = m_durationSeconds]() mutable {
            // The lambda is mutable so that the captured markers can be moved out. The job runs
            // once, so nothing reads them afterwards.
            return CaptureContentAnalyzer::buildChapters(std::move(markers), duration);
        },
        [this](Outcome<std::vector<Chapter>> outcome) {
            if (m_didCancel) return;
            // A failure leaves an empty list, which the row shows as "0 chapters".
            m_chapters = outcome.succeeded() ? std::move(outcome.get()) : std::vector<Chapter>{};
            m_rows[kBuildChapters]->setState(
                TransformationTaskRow::State::done,
                countText(static_cast<std::int64_t>(m_chapters.size()), "1 chapter", "%1 chapters"));
            complete();
        });
}

void TransformationWindow::complete() {
    const auto metadata = CaptureContentAnalyzer::assemble(m_capture.path, m_intent, m_eventsPath, m_movieDuration,
                                                           m_markerCount, m_chapters);
    // Stored before onComplete runs, so a listener that turns to the store finds the new metadata
    // there.
    m_store->setMetadata(metadata, m_capture.path);
    // From here on closeEvent() no longer reports a cancel, and the button closes the window. The
    // window itself stays open until the user dismisses it.
    m_didComplete = true;
    m_cancelButton->setText(QStringLiteral("Done"));
    m_cancelButton->setDefault(true);
    if (onComplete) onComplete(metadata);
}

void TransformationWindow::cancelTapped() {
    if (m_didComplete || m_didCancel) return;
    // Set before close(), because closeEvent() runs inside that call and would otherwise report
    // the cancel itself.
    m_didCancel = true;
    onComplete = nullptr;
    // Moved into a local so that it can be called last, after the window has closed, and so that
    // the member is empty and cannot fire again.
    const auto cancelled = std::exchange(onCancel, nullptr);
    close();
    if (cancelled) cancelled();
}

void TransformationWindow::keyPressEvent(QKeyEvent* event) {
    // Once the steps are complete, cancelTapped() returns at once, so Escape then leaves the
    // finished window open.
    if (event->key() == Qt::Key_Escape) return cancelTapped();
    QWidget::keyPressEvent(event);
}

// Closing the window before the steps finish is a cancel: whoever waits hears of it once.
void TransformationWindow::closeEvent(QCloseEvent* event) {
    // Reached with both flags unset when the window is closed by other means than the button or
    // Escape, for example from its title bar.
    if (!m_didComplete && !m_didCancel) {
        m_didCancel = true;
        onComplete = nullptr;
        if (const auto cancelled = std::exchange(onCancel, nullptr)) cancelled();
    }
    // Deletion on close happens later, from the event loop. Cleared now, the pointer makes a
    // present() in between build a new window instead of raising the closing one.
    if (sharedWindow() == this) sharedWindow().clear();
    QWidget::closeEvent(event);
}

} // namespace brimlark
