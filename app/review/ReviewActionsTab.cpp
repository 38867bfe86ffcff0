// The review window's "Actions" tab: the sharing header, the action rows in three sections, the AI
// actions menu and its free request, the result cards of the runs (newest on top, at most six) with
// the saved ones brought back, what the application reads from the cards, and the delete
// confirmation.

#include "ReviewWindowController.h"

#include "ReviewLabel.h"
#include "ReviewReportCard.h"
#include "ReviewResultsStore.h"
#include "ReviewSharingHeader.h"
#include "app/controls/DarkSurfaceLook.h"
#include "app/controls/Prompts.h"
#include "app/controls/ReviewActionRow.h"
#include "app/controls/ReviewFlippedView.h"
#include "app/controls/SymbolIcons.h"
#include "app/controls/Theme.h"
#include "platform/desktop/Clipboard.h"

#include <QAction>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

namespace brimlark {

namespace {
constexpr int kRowSpacing = 6;
constexpr int kSectionSpacingBefore = 24;
constexpr int kSectionSpacingAfter = 10;
constexpr int kResultsSpacing = 8;

// A column whose gaps are kRowSpacing unless the view before asked for its own.
class ActionsColumn {
public:
    // The gaps are spacer items added by hand; a layout spacing other than 0 would be added on top
    // of each.
    explicit ActionsColumn(QVBoxLayout* layout) : m_layout(layout) { m_layout->setSpacing(0); }

    // The gap goes in front of the new view, never before the first. It falls back to the row
    // spacing afterwards, so a special gap counts once.
    void add(QWidget* view) {
        if (m_layout->count() > 0) m_layout->addSpacing(m_nextGap);
        m_layout->addWidget(view);
        m_nextGap = kRowSpacing;
    }
    // The gap after the last view added.
    void spaceAfterLast(int gap) { m_nextGap = gap; }
    // The space before a title replaces whatever gap the last view asked for. For a title after a
    // row: 24, the title, 10, the next row, then 6 between the rows that follow.
    void addSection(const QString& title) {
        if (m_layout->count() > 0) spaceAfterLast(kSectionSpacingBefore);
        add(reviewLabel(title, controlFont(12, QFont::Medium), whiteAlpha(0.55)));
        spaceAfterLast(kSectionSpacingAfter);
    }

private:
    QVBoxLayout* m_layout;
    int m_nextGap = kRowSpacing;
};

QIcon menuIcon(const char* symbol) { return QIcon(symbolPixmap(QString::fromLatin1(symbol), {16, 16}, Qt::white, 2.0)); }

// The alert of "Ask anything…".
AlertRequest customRequestAlert() {
    AlertRequest request;
    request.message = QStringLiteral("Ask anything about this recording");
    request.informativeText = QStringLiteral("Describe what you want from the transcript. For example: \"List the "
                                             "decisions made\" or \"Rewrite this as a changelog entry.\"");
    // The order matters: handleCustomActionPick() takes button 0 as the go-ahead.
    request.buttons = {QStringLiteral("Generate"), QStringLiteral("Cancel")};
    request.textField = AlertTextField{QStringLiteral("e.g. Summarize the open questions"), {}};
    return request;
}
} // namespace

// The sharing header is placed outside the scroll area and so stays in view, while the rows from
// makeActionsColumn() scroll beneath it.
QWidget* ReviewWindowController::makeActionsPane() {
    auto* pane = new QWidget;
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(0);
    // A capture with no stored visibility is shown as unlisted.
    const VisibilityOption& option =
        visibilityOption(m_capture.shareVisibility.empty() ? "unlisted" : m_capture.shareVisibility);
    auto* header = new ReviewSharingHeader(QString::fromStdString(m_capture.shareUrl), option.symbol, option.label,
                                           {*m_services.clipboard, m_services.linkOpener, *m_services.clock, prompts()});
    const QPointer<ReviewWindowController> controller(this);
    header->onCopy = [controller] {
        if (!controller) return;
        const auto onCopyLink = controller->m_callbacks.onCopyLink;  // a copy: the call may replace them
        onCopyLink();
    };
    header->onChooseVisibility = [controller](QWidget* anchor) {
        if (controller) controller->showVisibilityMenu(anchor);
    };
    m_sharingHeader = header;
    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(14, 0, 14, 0);
    headerRow->addWidget(header);
    column->addLayout(headerRow);
    column->addSpacing(12);
    // The rows scroll away under this line, not under the pinned sharing rows themselves.
    column->addWidget(reviewHairline());
    column->addWidget(reviewDocumentScrollArea(makeActionsColumn()), 1);
    return pane;
}

// Builds the rows from top to bottom in the order of the calls. The helper that makes a row refers
// to the local column and serves only during this method, while the click handler it installs
// holds weak pointers and copies, because it lives as long as the row.
QWidget* ReviewWindowController::makeActionsColumn() {
    auto* document = new ReviewFlippedView;
    document->column()->setContentsMargins(14, 15, 14, 14);
    ActionsColumn column(document->column());
    const QPointer<ReviewWindowController> controller(this);

    // Each row's click looks the controller up again, and does nothing once it is gone.
    const auto row = [&](const char* symbol, const char* title, const char* subtitle, ReviewActionRowStyle style,
                         std::function<void(ReviewWindowController&, ReviewActionRow&)> click) {
        auto* view = new ReviewActionRow(QString::fromLatin1(symbol), QString::fromUtf8(title),
                                         QString::fromUtf8(subtitle), style);
        view->onClick = [controller, anchor = QPointer<ReviewActionRow>(view), click] {
            if (controller && anchor) click(*controller, *anchor);
        };
        column.add(view);
        return view;
    };
    // A copy of the callback runs: the call may replace them all.
    const auto calling = [](std::function<void()> Callbacks::*callback) {
        // Holds which callback to run, not the callback itself. It is looked up at the click, so
        // one set or replaced after the pane was built is the one that runs, and an unset one does
        // nothing.
        return [callback](ReviewWindowController& window, ReviewActionRow&) {
            const auto copy = window.m_callbacks.*callback;
            if (copy) copy();
        };
    };
    const auto neutral = ReviewActionRowStyle::neutral;

    column.addSection(QStringLiteral("Edit and save"));
    // One row both opens and closes the editor, depending on whether an editor exists at the
    // moment of the click.
    row("scissors", "Edit video", "Trim, cut, or remove parts", neutral, [](ReviewWindowController& window, ReviewActionRow&) {
        if (window.m_videoTrimEditor) window.exitInlineEditor();
        else window.enterInlineEditor();
    });
    row("arrow.down.to.line", "Save as…", "Save the MP4 to your computer", neutral, calling(&Callbacks::onDownload));
    // Decided once, while the column is built; a capture that is not eligible has no such row.
    if (zoomEligible()) column.add(makeZoomToggleRow());

    column.addSection(QStringLiteral("Share"));
    row("paperplane", "Send to Slack", "Post to a Slack channel", neutral, [](ReviewWindowController& window, ReviewActionRow&) {
        const auto run = window.m_callbacks.onRunIntegration;
        if (run) run("slack");
    });
    row("cursorarrow.click.2", "Link and end screen", "Uploads to the cloud if needed", neutral,
        calling(&Callbacks::onShareSettings));

    column.addSection(QStringLiteral("Tools"));
    row("sparkles", "AI actions", "Summarize, bug report, and action items", neutral,
        [](ReviewWindowController& window, ReviewActionRow& anchor) { window.showActionsMenu(&anchor); });
    auto* results = new QWidget;
    auto* resultsColumn = new QVBoxLayout(results);
    resultsColumn->setContentsMargins(0, 0, 0, 0);
    resultsColumn->setSpacing(kResultsSpacing);
    // Must be set before rehydrateSavedResults(), which returns without doing anything when there
    // is no stack; runQuickAction() depends on it in the same way.
    m_resultsStack = results;
    column.add(results);
    rehydrateSavedResults();
    row("point.3.connected.trianglepath.dotted", "Connect AI tools", "Connect through MCP", neutral,
        calling(&Callbacks::onShowMcpInfo));
    row("square.grid.2x2", "More actions", "Connect more tools", neutral, calling(&Callbacks::onConnectMore));
    // Sets the delete row apart from the others: 28 instead of 6, for this one gap.
    column.spaceAfterLast(28);
    // The application asks the one question, with the file's name, and closes the window once the
    // file is in the Trash; a Cancel there leaves the window and the file as they are.
    row("trash", "Delete recording", "Move this recording to the Trash", ReviewActionRowStyle::destructive,
        calling(&Callbacks::onDelete));
    return document;
}

void ReviewWindowController::showActionsMenu(QWidget* anchor) {
    if (!anchor || !m_window) return;
    // A menu still open from an earlier click is closed first, so that two never stand over the
    // window together.
    if (m_actionsMenu) m_actionsMenu->close();
    auto* menu = new QMenu(m_window.get());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setToolTipsVisible(true);
    applyDarkSurfaceLook(menu);
    const auto& actions = reviewQuickActions();
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const QString title = QString::fromStdString(actions[i].kind.displayTitle());
        QAction* item = menu->addAction(menuIcon(actions[i].symbol), title);
        item->setData(static_cast<int>(i));  // the entry of the table it runs
        item->setToolTip(QString::fromUtf8(actions[i].tooltip));
        // The item carries only its index; handleActionPick() looks the kind up in the table
        // again. With the controller as the context object, the connection ends when the
        // controller does.
        connect(item, &QAction::triggered, this, [this, item] { handleActionPick(item); });
    }
    menu->addSeparator();
    QAction* custom = menu->addAction(menuIcon("text.bubble"), QStringLiteral("Ask anything…"));
    custom->setToolTip(QStringLiteral("Describe what you want from this recording"));
    connect(custom, &QAction::triggered, this, [this] { handleCustomActionPick(); });
    m_actionsMenu = menu;
    // Its top-left corner 4 above the anchor's top edge, at the anchor's left edge, as the
    // visibility menu's.
    menu->popup(anchor->mapToGlobal(QPoint(0, -4)));
}

void ReviewWindowController::handleActionPick(QAction* item) {
    // The type is checked because toInt() on an item without data gives 0, which would run the
    // first action of the table.
    if (!item || item->data().typeId() != QMetaType::Int) return;
    const int index = item->data().toInt();
    const auto& actions = reviewQuickActions();
    if (index < 0 || static_cast<std::size_t>(index) >= actions.size()) return;
    runQuickAction(actions[static_cast<std::size_t>(index)].kind);
}

void ReviewWindowController::handleCustomActionPick() {
    // The controller may be destroyed while the alert waits for its answer, so it is tested
    // afterwards, before any member is used again.
    const QPointer<ReviewWindowController> controller(this);
    const AlertAnswer answer = prompts().answerAlert(customRequestAlert());
    if (answer.button != 0 || !controller) return;
    const QString prompt = answer.text.trimmed();
    // The text has been trimmed, so an answer of nothing but spaces starts no run and adds no
    // card.
    if (prompt.isEmpty()) return;
    runQuickAction(ReviewReportKind::custom(prompt.toStdString()));
}

// The card is returned without a parent, and the caller has to put it in the results stack. Its
// copy action looks the controller up when used and does nothing once that is gone.
ReviewReportCard* ReviewWindowController::makeResultCard(const ReviewReportKind& kind) {
    auto onCopy = [controller = QPointer<ReviewWindowController>(this)](const std::string& text) {
        if (controller) controller->m_services.clipboard->copyText(QString::fromStdString(text));
    };
    return new ReviewReportCard(kind, m_capture.systemInfo, std::move(onCopy), *m_services.clock);
}

// Gives the cards in layout order, from top to bottom, which generatedResults() and
// currentBugReport() rely on. The list is empty before the tab has been built.
QList<ReviewReportCard*> ReviewWindowController::resultCards() const {
    QList<ReviewReportCard*> cards;
    if (!m_resultsStack) return cards;
    QLayout* stack = m_resultsStack->layout();
    for (int i = 0; i < stack->count(); ++i)
        if (auto* card = qobject_cast<ReviewReportCard*>(stack->itemAt(i)->widget())) cards.append(card);
    return cards;
}

// Puts a new card on top and then starts the run that fills it. The card is there from the
// beginning, so a missing transcript and a failure have a place to be shown.
void ReviewWindowController::runQuickAction(const ReviewReportKind& kind) {
    if (!m_resultsStack) return;
    auto* stack = static_cast<QVBoxLayout*>(m_resultsStack->layout());
    ReviewReportCard* card = makeResultCard(kind);
    stack->insertWidget(0, card);
    // The new card counts too: with six in place it makes seven, and the bottom one goes. takeAt()
    // only detaches the item, so the widget and the item are deleted separately. The stored
    // results are not touched here.
    while (stack->count() > static_cast<int>(ReviewResultsStore::kMaxResults)) {
        QLayoutItem* last = stack->takeAt(stack->count() - 1);
        delete last->widget();
        delete last;
    }

    const std::string transcript = transcriptText();
    // Without a transcript nothing is sent and nothing is saved; the card stays with its
    // explanation, and the action can be run again later.
    if (transcript.empty()) {
        card->apply(ReviewReportState::message(
            kind.which == ReviewReportKind::Case::bugReport
                ? "No narration was found yet. The technical details below are still attached. Re-record with the "
                  "mic on to describe the bug."
                : "The transcript isn't ready yet. Give it a moment, then run this again."));
        return;
    }
    // Has to come before the run, which may answer at once, as runReviewAIAction() does when
    // nobody is signed in. Set afterwards, the loading state would cover that answer for good.
    card->apply(ReviewReportState::loading());
    const auto run = m_callbacks.onRunAction;  // a copy: the call may replace the callbacks
    run(kind, transcript,
        [card = QPointer<ReviewReportCard>(card), controller = QPointer<ReviewWindowController>(this),
         kind](const ReviewReportState& state) {
            // A window that has closed shows and saves nothing more.
            if (!controller || controller->m_windowClosed) return;
            // The card may have been pushed out by newer runs while this one was under way. Its
            // result is then shown nowhere in the stack, but it still goes to finishRun() below.
            if (card) card->apply(state);
            controller->finishRun(kind, state);
        });
}

// savedResultFor() decides whether a state is worth keeping and gives nothing otherwise. The time
// is cut to whole seconds, so 12:00:05.8 is stored as 12:00:05. Results are filed under the
// capture's path and put in front of the earlier ones.
void ReviewWindowController::finishRun(const ReviewReportKind& kind, const ReviewReportState& state) {
    const Date now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    if (const auto saved = savedResultFor(kind, state, now)) ReviewResultsStore::shared().prepend(*saved, m_capture.path);
}

// Appends the cards in the store's order. As finishRun() puts new results at the front, the newest
// comes out on top, and later runs are inserted above it. Meant for a stack that is still empty: a
// second call would add the same cards again.
void ReviewWindowController::rehydrateSavedResults() {
    if (!m_resultsStack) return;
    QLayout* stack = m_resultsStack->layout();
    for (const SavedAIResult& saved : ReviewResultsStore::shared().results(m_capture.path)) {
        ReviewReportCard* card = makeResultCard(reportKind(saved));
        stack->addWidget(card);
        card->apply(reportState(saved));
    }
}

// Cards with no text to copy are left out. The result is a list of pairs, not a map, so two runs
// of the same action both appear under the same title, in the order of the cards.
std::vector<std::pair<std::string, std::string>> ReviewWindowController::generatedResults() const {
    std::vector<std::pair<std::string, std::string>> results;
    for (const ReviewReportCard* card : resultCards()) {
        std::string text = card->currentCopyText();
        if (!text.empty()) results.emplace_back(card->kind().displayTitle(), std::move(text));
    }
    return results;
}

// Takes the topmost card that has issues or technical details and ignores those below it. The kind
// of the card is not tested, and details alone are enough, so a bug report run without narration
// can still give a draft.
std::optional<ReviewWindowController::BugReportDraft> ReviewWindowController::currentBugReport() const {
    for (const ReviewReportCard* card : resultCards()) {
        BugReportDraft draft{card->currentIssues(), card->technicalDetails()};
        if (!draft.issues.empty() || !draft.technicalDetails.empty()) return draft;
    }
    return std::nullopt;
}

} // namespace brimlark
