// The review window's "Transcript & captions" tab: the caption controls, the transcript's rows with
// search, edit, delete, restore, download and regeneration, and the application's calls that deliver
// a transcript or a caption track. What each state shows is ReviewTranscriptTab's; this file decides
// when, and builds the views.

#include "ReviewWindowController.h"

#include "ReviewLabel.h"
#include "ReviewSpinner.h"
#include "app/composition/PlayerBackend.h"
#include "app/controls/BrimlarkToggle.h"
#include "app/controls/FocusHandover.h"
#include "app/controls/ReviewFlippedView.h"
#include "app/controls/ReviewTheme.h"
#include "app/controls/ReviewTranscriptRow.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"
#include "app/controls/Prompts.h"
#include "app/transcripts/CaptionTrackStore.h"
#include "app/transcripts/TranscriptEditing.h"
#include "app/transcripts/TranscriptStore.h"
#include "app/transcripts/TranscriptionsUnderWay.h"
#include "platform/foundation/AtomicFile.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QDebug>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace brimlark {

namespace {
void logReviewWarning(const std::string& text) { qWarning().noquote() << "review:" << QString::fromStdString(text); }

Date wholeSecondsNow() { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); }

QPushButton* toolButton(const QString& title, const QString& symbol, const QString& description,
                        const QString& tooltip) {
    // Made without a parent; the layout it is added to puts it under the pane, which then owns it.
    auto* button = new QPushButton(title);
    button->setIcon(QIcon(symbolPixmap(symbol, {14, 14}, Qt::white, 2.0)));
    button->setAccessibleDescription(description);
    button->setToolTip(tooltip);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setFont(controlFont(12, QFont::Normal));
    return button;
}

// A widget and not a line painted by the pane, so that showTranscriptArea can show and hide it
// together with the caption controls it closes off.
class Hairline final : public QWidget {
public:
    Hairline() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), whiteAlpha(0.08)); }
};
} // namespace

// --- services ---------------------------------------------------------------------------------------

TranscriptStore& ReviewWindowController::transcriptStore() const {
    // A store passed in with the services wins over the shared one. It is returned by reference
    // and looked up on each call; the controller does not own it.
    return m_services.transcriptStore ? *m_services.transcriptStore : TranscriptStore::shared();
}

CaptionTrackStore& ReviewWindowController::captionStore() const {
    return m_services.captionStore ? *m_services.captionStore : CaptionTrackStore::shared();
}

Prompts& ReviewWindowController::prompts() {
    if (m_services.prompts) return *m_services.prompts;
    // Made at the first use and then kept, so later calls share one object tied to this window.
    // Prompts passed in with the services are used instead and not owned.
    if (!m_ownPrompts) m_ownPrompts = std::make_unique<QtPrompts>(m_window.get());
    return *m_ownPrompts;
}

std::optional<TranscriptDocument> ReviewWindowController::readStoredTranscript() {
    // Each call reads again and replaces m_storedTranscript, so that copy is as old as the last
    // call. Without a reader the result is empty.
    m_storedTranscript = m_services.readTranscript ? m_services.readTranscript(m_capture.path) : std::nullopt;
    return m_storedTranscript;
}

std::optional<CaptionTrack> ReviewWindowController::storedCaptionTrack() const {
    return captionStore().track(m_capture.path);
}

void ReviewWindowController::saveCaptionTrack(const CaptionTrack& track) {
    try {
        // An Error from the store ends here, so callers go straight on to setCaptionTrack whether
        // or not the save worked.
        captionStore().save(track, m_capture.path);
    } catch (const Error&) {
        // The store logged it; the window still shows the track.
    }
}

// --- the tab's views -----------------------------------------------------------------------------

QWidget* ReviewWindowController::makeTranscriptPane() {
    // Builds the tab from top to bottom: caption controls, the Transcript header, search and
    // tools, then the area for rows or status. The members filled on the way are how the other
    // methods reach these views; showTranscriptArea passes over those that are null.
    auto* pane = new QWidget;
    // The callbacks of the caption controls are not Qt connections, so nothing cuts them when the
    // controller goes; they test this guarded pointer instead. The connect calls below name the
    // controller as their context and end with it.
    const QPointer<ReviewWindowController> controller(this);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 14, 0, 0);
    column->setSpacing(14);

    auto* top = new QWidget;
    auto* stack = new QVBoxLayout(top);
    stack->setContentsMargins(14, 0, 14, 0);
    stack->setSpacing(14);

    auto* controls = new CaptionControlsView;
    controls->onToggle = [controller](bool on) {
        if (controller) controller->handleCaptionToggle(on);
    };
    controls->onStyleChanged = [controller] {
        if (controller) controller->handleCaptionStyleChanged();
    };
    controls->onSizeChanged = [controller](double value) {
        if (controller) controller->handleCaptionSizeChanged(value);
    };
    m_captionControls = controls;
    stack->addWidget(controls);
    m_captionDivider = new Hairline;
    stack->addWidget(m_captionDivider);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(reviewLabel("Transcript", controlFont(11, QFont::DemiBold), whiteAlpha(0.55)), 0,
                      Qt::AlignVCenter);
    header->addStretch(1);
    m_transcriptEditedLabel = reviewLabel("Edited", controlFont(11, QFont::DemiBold), ReviewTheme::accent());
    m_transcriptEditedLabel->hide();
    header->addWidget(m_transcriptEditedLabel, 0, Qt::AlignVCenter);
    auto* restore = new QPushButton("Restore original");
    restore->setFlat(true);
    restore->setFont(controlFont(11, QFont::Medium));
    restore->setToolTip("Discard edits and restore the original transcript");
    restore->setStyleSheet(QString("QPushButton { color: %1; border: none; background: transparent; padding: 0 2px; }")
                               .arg(ReviewTheme::accent().name()));
    restore->setCursor(Qt::PointingHandCursor);
    restore->hide();
    connect(restore, &QPushButton::clicked, this, [this] { restoreOriginalTranscript(); });
    m_transcriptRestoreButton = restore;
    header->addWidget(restore, 0, Qt::AlignVCenter);
    stack->addLayout(header);

    // The search field has a row of its own: beside the two buttons, in a narrow pane, it had
    // room for a few letters only.
    auto* searchAndTools = new QVBoxLayout;
    searchAndTools->setSpacing(8);
    auto* search = new QLineEdit;
    search->setPlaceholderText("Search transcript");
    search->setFont(controlFont(12, QFont::Normal));
    search->setClearButtonEnabled(true);
    search->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    search->hide();
    // Each change of the text filters the whole transcript again and starts over from the first
    // batch of rows.
    connect(search, &QLineEdit::textChanged, this, [this] { transcriptSearchChanged(); });
    m_transcriptSearchField = search;
    searchAndTools->addWidget(search);
    auto* tools = new QHBoxLayout;
    tools->setSpacing(8);
    m_transcriptRegenerateButton = toolButton("Regenerate", "arrow.clockwise", "Regenerate transcript",
                                              "Transcribe this recording again on-device");
    m_transcriptRegenerateButton->hide();
    connect(m_transcriptRegenerateButton, &QPushButton::clicked, this, [this] { regenerateTranscript(); });
    tools->addWidget(m_transcriptRegenerateButton);
    m_transcriptDownloadButton = toolButton("Download", "arrow.down.circle", "Download transcript",
                                            "Save the full transcript as a text file");
    m_transcriptDownloadButton->hide();
    connect(m_transcriptDownloadButton, &QPushButton::clicked, this, [this] { downloadTranscript(); });
    tools->addWidget(m_transcriptDownloadButton);
    tools->addStretch(1);  // the buttons stay at the leading edge
    searchAndTools->addLayout(tools);
    stack->addLayout(searchAndTools);
    column->addWidget(top);

    // The rows and the status share the space below.
    auto* area = new QWidget;
    // The scroll area and the status both go into cell 0,0, so whichever one showTranscriptArea
    // leaves visible fills the whole area.
    auto* layers = new QGridLayout(area);
    layers->setContentsMargins(0, 0, 0, 0);
    auto* document = new ReviewFlippedView;
    document->column()->setContentsMargins(14, 8, 14, 14);
    document->column()->setSpacing(2);
    m_transcriptStack = document->column();
    QScrollArea* scroll = reviewDocumentScrollArea(document);
    scroll->hide();
    // Rows are made a batch at a time, as the list is scrolled towards its end: a long transcript
    // has tens of thousands of rows.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { appendTranscriptRowsNearTheEnd(); });
    // Needed beside valueChanged: when a batch is laid out the range changes without any
    // scrolling. In a tall window this brings further batches until more than a viewport of rows
    // lies below.
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { appendTranscriptRowsNearTheEnd(); });
    m_transcriptScroll = scroll;
    layers->addWidget(scroll, 0, 0);

    auto* status = new QWidget;
    auto* statusColumn = new QVBoxLayout(status);
    statusColumn->setContentsMargins(24, 22, 24, 0);  // 36 below the top stack
    statusColumn->setSpacing(12);
    auto* spinner = new ReviewSpinner;
    statusColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    m_transcriptSpinner = spinner;
    m_transcriptStatusLabel = reviewLabel({}, controlFont(12.5, QFont::Medium), whiteAlpha(0.6));
    m_transcriptStatusLabel->setWordWrap(true);
    m_transcriptStatusLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    statusColumn->addWidget(m_transcriptStatusLabel);
    statusColumn->addStretch(1);
    m_transcriptStatusStack = status;
    layers->addWidget(status, 0, 0);
    column->addWidget(area, 1);

    // Gives the views and m_transcriptAreaLook a matching start before any transcript is
    // delivered.
    showTranscriptArea(TranscriptAreaLook::forState(TranscriptAreaState::noTranscript));
    m_transcriptPane = pane;
    return pane;
}

QWidget* ReviewWindowController::transcriptView() const {
    // Of the two views stacked in the area, the one the last look shows. Callers use it as the
    // place where the focus goes when a control disappears.
    if (m_transcriptAreaLook.listShown) return m_transcriptScroll;
    return m_transcriptStatusStack;
}

void ReviewWindowController::showTranscriptArea(const TranscriptAreaLook& look) {
    // Stored before the views change, because transcriptView() reads it below to find where the
    // focus should go.
    m_transcriptAreaLook = look;
    if (m_transcriptRegenerateButton) {
        m_transcriptRegenerateButton->setText(look.regenerateTitle);
        m_transcriptRegenerateButton->setToolTip(look.regenerateTooltip);
    }
    const std::pair<QWidget*, bool> views[] = {
        {m_captionControls, look.captionControlsShown}, {m_captionDivider, look.captionControlsShown},
        {m_transcriptStatusStack, look.statusShown},     {m_transcriptScroll, look.listShown},
        {m_transcriptSearchField, look.listShown},       {m_transcriptDownloadButton, look.listShown},
        {m_transcriptRegenerateButton, look.regenerateShown}};
    // What comes is shown first, so a control that goes (Generate transcript, pressed) hands the focus
    // to the transcript as it now shows.
    for (const auto& [view, shown] : views)
        if (view && shown) view->show();
    for (const auto& [view, shown] : views) {
        if (!view || shown) continue;
        // Has to come before hide(), since Qt passes on the focus of a widget being hidden by its
        // own tab order.
        handFocusOver(view, transcriptView());
        view->hide();
    }
    if (m_transcriptStatusLabel) m_transcriptStatusLabel->setText(look.statusText);
    // The cast relies on makeTranscriptPane having put a ReviewSpinner into this member; a widget
    // of another type there would make it undefined behaviour.
    if (m_transcriptSpinner) static_cast<ReviewSpinner*>(m_transcriptSpinner.data())->setRunning(look.spinning);
}

QList<ReviewTranscriptRow*> ReviewWindowController::transcriptRows() const {
    QList<ReviewTranscriptRow*> rows;
    if (!m_transcriptStack) return rows;
    // Finds the rows built so far, in order; matches whose batch has not been made yet are
    // missing. The stretch at the end has no widget, so the cast gives null and it is passed over.
    for (int i = 0; i < m_transcriptStack->count(); ++i)
        if (auto* row = qobject_cast<ReviewTranscriptRow*>(m_transcriptStack->itemAt(i)->widget())) rows.append(row);
    return rows;
}

// --- showing the transcript ----------------------------------------------------------------------

void ReviewWindowController::applyTranscript(const std::optional<TranscriptDocument>& document) {
    const TranscriptAreaState state = transcriptAreaState(document, isTranscribing());
    // Replaces the data and the look but builds no rows: transcriptDidUpdate and setTranscript
    // call rebuildTranscriptRows right after this. The lines gathered here ignore the search,
    // which is why a download has the full transcript while the list is filtered.
    m_allTranscriptLines.clear();
    if (state == TranscriptAreaState::list || state == TranscriptAreaState::noSpeech) {
        // The document is dereferenced untested, so transcriptAreaState must give these two states
        // only when there is one.
        m_transcriptSpans = brimlark::transcriptSpans(document->segments);
        for (const auto& span : m_transcriptSpans) m_allTranscriptLines.push_back({span.startMs, span.text});
        refreshEditedIndicator();
    } else {
        m_transcriptSpans.clear();
    }
    const QString message = document && document->errorMessage ? QString::fromStdString(*document->errorMessage) : QString();
    showTranscriptArea(TranscriptAreaLook::forState(state, message));
}

void ReviewWindowController::rebuildTranscriptRows(const QString& filter) {
    if (!m_transcriptStack) return;
    // takeAt hands over the layout item, which is therefore deleted here, while the row belongs to
    // its parent widget and is taken down separately. The old stretch goes the same way, so a new
    // one is added below.
    while (QLayoutItem* item = m_transcriptStack->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            handFocusOver(row, m_transcriptScroll);  // an edited or deleted row's own control
            row->hide();
            row->deleteLater();  // a row's own handler may be running
        }
        delete item;
    }
    m_matchingTranscriptSpans.clear();
    // Keeps indexes and not copies: if spans 0, 4 and 9 match, the list is 0, 4, 9. Batches are
    // counted along this list, not along the spans.
    for (std::size_t i = 0; i < m_transcriptSpans.size(); ++i)
        if (transcriptRowMatches(m_transcriptSpans[i].text, filter)) m_matchingTranscriptSpans.push_back(i);
    m_builtTranscriptRows = 0;
    // Goes in before the rows because appendTranscriptRows inserts in front of the last item and
    // counts on that being the stretch. It also keeps a few rows at the top of the pane.
    m_transcriptStack->addStretch(1);
    appendTranscriptRows();
}

void ReviewWindowController::appendTranscriptRows() {
    if (!m_transcriptStack || m_builtTranscriptRows >= m_matchingTranscriptSpans.size()) return;
    // The stretch below the rows stays last.
    const int at = m_transcriptStack->count() - 1;
    // The last batch stops at the end of the matches. If a batch were 100 rows, 250 matches would
    // be built up to 100, then 200, then 250.
    const std::size_t end = std::min(m_matchingTranscriptSpans.size(), m_builtTranscriptRows + kTranscriptRowBatch);
    const QPointer<ReviewWindowController> controller(this);
    for (std::size_t i = m_builtTranscriptRows; i < end; ++i) {
        const auto& span = m_transcriptSpans[m_matchingTranscriptSpans[i]];
        // The handlers hold copies of the span: applyTranscript replaces m_transcriptSpans while
        // old rows still wait for their deferred deletion, and a reference into it would dangle.
        auto* row = new ReviewTranscriptRow(
            transcriptRowTimestamp(span.startMs), QString::fromStdString(span.text),
            [controller, span](const QString& text) {
                if (controller) controller->applyTranscriptEdit(span, text);
            },
            [controller, span] {
                // Deleting a row goes the same way as an edit, with an empty text.
                if (controller) controller->applyTranscriptEdit(span, {});
            },
            [controller, seconds = static_cast<double>(span.startMs) / 1000.0] {
                if (controller) controller->seekFromTranscript(seconds);
            });
        // With 40 rows and the stretch, count() is 41 and `at` is 40; the new rows go to 40, 41
        // and so on, in order, each pushing the stretch one further down.
        m_transcriptStack->insertWidget(at + static_cast<int>(i - m_builtTranscriptRows), row);
    }
    m_builtTranscriptRows = end;
}

void ReviewWindowController::appendTranscriptRowsNearTheEnd() {
    if (!m_transcriptScroll) return;
    const QScrollBar* bar = m_transcriptScroll->verticalScrollBar();
    // True within one viewport height of the end. In a viewport of 600 pixels, 1000 pixels of rows
    // give a maximum of 400, so 0 >= -200 adds a batch at once; 1500 pixels give 900, and the next
    // batch waits until the value reaches 300.
    if (bar->value() >= bar->maximum() - m_transcriptScroll->viewport()->height()) appendTranscriptRows();
}

void ReviewWindowController::transcriptSearchChanged() {
    rebuildTranscriptRows(m_transcriptSearchField ? m_transcriptSearchField->text().trimmed() : QString());
}

void ReviewWindowController::transcriptDidUpdate() {
    // Shows what is stored now, not what an earlier call kept. An edit, a restore or a
    // regeneration leaves a request for new captions in the flag below, and it is met here, once
    // the changed transcript has been announced.
    applyTranscript(readStoredTranscript());
    rebuildTranscriptRows(m_transcriptSearchField ? m_transcriptSearchField->text() : QString());
    if (m_captionsNeedRefreshAfterTranscript) {
        // Cleared before the call, so that another update does not generate the captions a second
        // time for the same request.
        m_captionsNeedRefreshAfterTranscript = false;
        generateAndEnableCaptions();
    }
}

bool ReviewWindowController::isTranscribing() const {
    const TranscriptionsUnderWay& runs =
        m_services.transcriptions ? *m_services.transcriptions : TranscriptionsUnderWay::shared();
    // The flag covers a run this window asked for, from the request until a document or a failure
    // arrives. The registry covers runs for the same path begun anywhere else.
    return m_isGeneratingTranscript || runs.contains(m_capture.path);
}

// A transcription started elsewhere shows as one this window asked for. Its end shows what it left
// in the side file, unless what it delivered (a transcript, a failure's message) is shown already.
// Read when the announcement arrives, not from it: a short transcription may be over by then.
void ReviewWindowController::transcriptionDidChange() {
    const bool shownGenerating = m_transcriptAreaLook.state == TranscriptAreaState::generating;
    if (isTranscribing() && !shownGenerating) applyTranscript(std::nullopt);
    // If setTranscript or setTranscriptFailed has already shown the result, the state is no longer
    // generating and the file is not read again.
    if (!isTranscribing() && shownGenerating) transcriptDidUpdate();
}

void ReviewWindowController::setTranscript(const std::optional<TranscriptDocument>& document) {
    // Cleared first because applyTranscript asks isTranscribing() for the state to show. An empty
    // document leaves the flag, so a run asked for here still counts as under way.
    if (document) m_isGeneratingTranscript = false;
    applyTranscript(document);
    rebuildTranscriptRows(m_transcriptSearchField ? m_transcriptSearchField->text() : QString());
}

void ReviewWindowController::setTranscriptFailed(const QString& message) {
    // Goes to the failed look directly, as there is no document to derive a state from. The lines
    // are cleared too, so a later download cannot save the text from before the failure.
    m_isGeneratingTranscript = false;
    m_allTranscriptLines.clear();
    m_transcriptSpans.clear();
    showTranscriptArea(TranscriptAreaLook::forState(TranscriptAreaState::failed, message));
}

void ReviewWindowController::seekFromTranscript(double seconds) {
    makeOrReuseVideoView();
    // Only the player's position is held at 0 or above: for -0.5 it seeks to 0, while onSeekTo
    // below receives -0.5.
    if (m_player) m_player->seek(std::max(0.0, seconds));
    const auto onSeekTo = m_callbacks.onSeekTo;  // a copy: the call may replace them
    if (onSeekTo) onSeekTo(seconds);
}

// --- editing ---------------------------------------------------------------------------------------

void ReviewWindowController::applyTranscriptEdit(const TranscriptGrouping::SentenceSpan& span,
                                                 const QString& newText) {
    const bool captionsOn = m_captionControls && m_captionControls->toggle()->isOn();
    try {
        // False means there is nothing to follow up. The caption request is made only after a save
        // that went through, so a failed edit leads to no new captions. The announcement has to
        // arrive after editRow returns, or it would find the request not yet made.
        if (!TranscriptEditing::editRow(transcriptStore(), m_capture.path, span, newText.toStdString())) return;
        // The save's announcement redisplays the tab, and regenerates the captions when asked.
        m_captionsNeedRefreshAfterTranscript = captionsOn;
    } catch (const Error& error) {
        logReviewWarning("The edited transcript of " + m_capture.path + " was not saved: " + error.message());
    }
    refreshEditedIndicator();
}

void ReviewWindowController::refreshEditedIndicator() {
    // Asked anew by path on each call and not remembered, so this has to run after whatever
    // changes the answer: an edit, a restore, or setting the edits aside.
    const bool edited = TranscriptEditing::isEdited(m_capture.path);
    if (m_transcriptEditedLabel) m_transcriptEditedLabel->setVisible(edited);
    if (m_transcriptRestoreButton) {
        if (!edited) handFocusOver(m_transcriptRestoreButton, transcriptView());  // Restore original, pressed
        m_transcriptRestoreButton->setVisible(edited);
    }
}

void ReviewWindowController::restoreOriginalTranscript() {
    const bool captionsOn = m_captionControls && m_captionControls->toggle()->isOn();
    try {
        // Without a restored transcript the request is left alone; otherwise it would wait and
        // regenerate the captions at some unrelated later update.
        if (TranscriptEditing::restoreOriginal(transcriptStore(), m_capture.path))
            m_captionsNeedRefreshAfterTranscript = captionsOn;
    } catch (const Error& error) {
        logReviewWarning("The original transcript of " + m_capture.path + " was not restored: " + error.message());
    }
    refreshEditedIndicator();
}

void ReviewWindowController::downloadTranscript() {
    const std::string text = transcriptDownloadText(m_allTranscriptLines);
    // Nothing to save, so the user is not asked for a file.
    if (text.empty()) return;
    SavePanelRequest request;
    request.folder = std::filesystem::path(m_capture.path).parent_path();
    request.proposedName = transcriptDownloadName(m_capture.fileName);
    request.requiredSuffix = "txt";
    const auto chosen = prompts().chooseSaveFile(request);
    if (!chosen) return;
    try {
        writeFileAtomically(*chosen, text);
    } catch (const Error& error) {
        logReviewWarning("The transcript was not saved to " + chosen->string() + ": " + error.message());
        // The user chose this file and is waiting for it, so the failure is shown as well as
        // logged.
        prompts().runAlert({.style = AlertStyle::warning,
                            .message = "Couldn't save the transcript",
                            .informativeText = QString::fromStdString(error.message()),
                            .buttons = {"OK"}});
    }
}

bool ReviewWindowController::setEditsAsideIfAsked() {
    const std::filesystem::path kept = TranscriptEditing::editedURL(m_capture.path);
    std::error_code error;
    // The overload with an error code does not throw. If the check itself fails it gives false,
    // and the question then leaves out the words about an earlier kept version.
    const bool replacesKept = std::filesystem::exists(kept, error);
    const QString keptName = QString::fromStdString(kept.filename().string());
    // Both values go into a single arg() call, which fills %1 and %2 together. With two chained
    // calls, a file name that itself contains "%2" would have the second text put into it.
    const int answer = prompts().runAlert(
        {.style = AlertStyle::warning,
         .message = QStringLiteral("Regenerate the transcript?"),
         .informativeText =
             QStringLiteral("Your edits to the transcript will be replaced by a new transcript. The edited version "
                            "is kept as “%1” beside the recording%2.")
                 .arg(keptName, replacesKept ? QStringLiteral(", in place of the one kept there before") : QString()),
         .buttons = {QStringLiteral("Regenerate"), QStringLiteral("Cancel")}});
    // The answer is an index into the buttons above: 0 is Regenerate, 1 is Cancel. Anything but 0
    // leaves the edits where they are.
    if (answer != 0) return false;
    try {
        TranscriptEditing::setEditsAside(m_capture.path);
        return true;
    } catch (const Error& failure) {
        logReviewWarning("The edited transcript of " + m_capture.path + " was not kept: " + failure.message());
        prompts().runAlert({.style = AlertStyle::warning,
                            .message = QStringLiteral("Couldn't keep the edited transcript"),
                            .informativeText = QString::fromStdString(failure.message()) +
                                               QStringLiteral("\n\nThe transcript was not regenerated."),
                            .buttons = {QStringLiteral("OK")}});
        // False stops regenerateTranscript before it starts a run, so edits that could not be kept
        // are not replaced.
        return false;
    }
}

void ReviewWindowController::regenerateTranscript() {
    if (isTranscribing()) return;  // the transcription under way ends here too
    QWidget* anchor = m_transcriptPane ? m_transcriptPane.data() : m_window.get();
    // Tested before the question is asked, so the edits are not set aside for a run that could not
    // start.
    if (!anchor) return;
    // An unedited transcript is the machine's own: a new one replaces it without a question.
    if (TranscriptEditing::isEdited(m_capture.path) && !setEditsAsideIfAsked()) return;
    // Assigned and not merely switched on: with captions off it also clears a request left by an
    // earlier edit.
    m_captionsNeedRefreshAfterTranscript = m_captionControls && m_captionControls->toggle()->isOn();
    // Comes before applyTranscript, which asks isTranscribing() and would otherwise not see the
    // run that is about to start.
    m_isGeneratingTranscript = true;
    refreshEditedIndicator();
    applyTranscript(std::nullopt);
    // A copy, as in seekFromTranscript. The call comes last, with the flag and the look already
    // set, so a result delivered before it returns is not overwritten by them.
    const auto onAITranscript = m_callbacks.onAITranscript;
    onAITranscript(anchor);
}

// --- captions --------------------------------------------------------------------------------------

void ReviewWindowController::setCaptionTrack(const std::optional<CaptionTrack>& track) {
    if (m_captionOverlayView) {
        m_captionOverlayView->setTrack(track);
        m_captionOverlayView->update();
    }
    // This text is read from the store and not from `track`, so a changed track has to be saved
    // before it is passed here.
    if (m_captionsAppliedLabel) m_captionsAppliedLabel->setText(captionsAppliedText());
}

// Qualified because the member hides the free function of the same name.
QString ReviewWindowController::captionsAppliedText() const { return brimlark::captionsAppliedText(storedCaptionTrack()); }

void ReviewWindowController::loadCaptionControls() {
    if (!m_captionControls) return;
    const auto track = storedCaptionTrack();
    // A stored track without segments shows as off even when it is marked enabled, since it has
    // nothing to display.
    const bool enabled = track && track->enabled && !track->segments.empty();
    const CaptionStylePreset preset = track ? track->stylePreset : CaptionStylePreset::clean;
    // The position is kept on the segments, so the first one's stands for the whole track.
    const CaptionPosition position =
        track && !track->segments.empty() ? track->segments.front().position : CaptionPosition::lowerThird;
    const double fontScale = track && track->fontScale ? *track->fontScale : kDefaultCaptionFontScale;
    m_captionControls->configure(enabled, preset, position, fontScale);
}

void ReviewWindowController::generateAndEnableCaptions() {
    // Generation may finish after the controls have gone, so the handler holds this guarded copy
    // and tests it before each use.
    const QPointer<CaptionControlsView> controls = m_captionControls;
    if (!controls) return;
    CaptionGenerationPipeline::Request request;
    request.recordingPath = m_capture.path;
    request.preset = controls->selectedPreset();
    request.position = controls->selectedPosition();
    request.fontScale = controls->sizeValue();
    // The controls stay busy from here to the end of the handler, whether it succeeds or fails.
    controls->setBusy(true);
    const CaptionTranscription transcription =
        m_services.captionTranscription ? *m_services.captionTranscription : CaptionTranscription::onDevice();
    CaptionGenerationPipeline::generateTrack(
        request, this,
        [this, controls, request](Outcome<CaptionTrack> outcome) {
            try {
                // get() gives the track or throws the failure, so the one catch below turns every
                // kind of failure into a status text.
                setCaptionTrack(outcome.get());
                if (controls) controls->setStatus({});
            } catch (...) {
                const std::string message = CaptionGenerationPipeline::failureMessage(std::current_exception());
                if (controls) {
                    // Switches the toggle back off and shows the values the request was made with,
                    // whatever the controls show by now. The size goes through the pipeline's own
                    // limits.
                    controls->configure(false, request.preset, request.position,
                                        CaptionGenerationPipeline::clampedFontScale(request.fontScale));
                    controls->setStatus(QString::fromStdString(message));
                }
            }
            if (controls) controls->setBusy(false);
        },
        captionStore(), transcription);
}

void ReviewWindowController::handleCaptionToggle(bool on) {
    // Switching on goes through generation even when a track is stored. Switching off keeps the
    // track with its segments and style and only marks it disabled.
    if (on) return generateAndEnableCaptions();
    auto track = storedCaptionTrack();
    if (!track) return;
    track->enabled = false;
    track->updatedAt = wholeSecondsNow();
    saveCaptionTrack(*track);
    setCaptionTrack(track);
}

void ReviewWindowController::handleCaptionStyleChanged() {
    if (!m_captionControls) return;
    const auto track = storedCaptionTrack();
    switch (CaptionGenerationPipeline::actionForStyleChange(track, m_captionControls->toggle()->isOn())) {
    case CaptionGenerationPipeline::ChangeAction::resegment:
        // This action needs a stored track: `track` is dereferenced without a test, so
        // actionForStyleChange must not choose it when there is none.
        setCaptionTrack(CaptionGenerationPipeline::resegmentTrack(
            *track, m_captionControls->selectedPreset(), m_captionControls->selectedPosition(),
            m_captionControls->sizeValue(), m_capture.path, captionStore()));
        break;
    case CaptionGenerationPipeline::ChangeAction::generate:
        generateAndEnableCaptions();
        break;
    case CaptionGenerationPipeline::ChangeAction::nothing:
        break;
    }
}

void ReviewWindowController::handleCaptionSizeChanged(double value) {
    auto track = storedCaptionTrack();
    // Without segments there is nothing to resize and nothing is saved; the next generation picks
    // the size up from the control itself.
    if (!track || track->segments.empty()) return;
    track->fontScale = value;
    // The size is a property of the track, so neither the transcript nor the segments are made
    // again. A change of size also turns a disabled track back on.
    track->enabled = true;
    track->updatedAt = wholeSecondsNow();
    saveCaptionTrack(*track);
    setCaptionTrack(track);
}

} // namespace brimlark
