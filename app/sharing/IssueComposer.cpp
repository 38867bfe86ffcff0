/*
 * Builds the sheet that files an issue in GitHub, Jira or Linear, one class for the three, with
 * the differences kept in a table of texts and in switches on the tracker. present() constructs
 * the sheet, starts the load and opens it; applyDestinations() then fills the popups or turns to
 * the connect state. publish() checks the form, sends a request and ends the sheet when the reply
 * reports success. Popup rows are mapped back to m_loaded by index, so both must keep one order.
 * Replies can come after the sheet is gone, so they go through a QPointer.
 */
#include "IssueComposer.h"

#include "IntegrationActionCatalog.h"
#include "ShareDestination.h"
#include "ShareSheetControls.h"

#include "app/controls/SheetBackdrop.h"
#include "app/controls/DarkSurfaceLook.h"
#include "app/controls/ReviewActionRow.h"
#include "app/controls/ReviewTheme.h"
#include "app/controls/TextLabel.h"
#include "app/controls/Theme.h"
#include "platform/desktop/WebLink.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace brimlark {

namespace {

// The fixed texts and sizes that differ between trackers. The texts are read as UTF-8, since some
// hold characters outside ASCII such as the ellipsis.
struct TrackerTexts {
    const char* heading;
    QSize size;
    const char* firstCaption;
    const char* secondCaption;  // none for GitHub
    const char* loadingItem;
    const char* emptyItem;
    const char* chooseText;
    const char* connectButton;
    const char* connectText;
    int bodyHeight;
    const char* provider;  // the cloud service's id, which names its action and its mark
};

// The returned reference stays valid for the whole run because the tables are static. The last
// return serves only a value outside the enum.
const TrackerTexts& textsFor(IssueTracker tracker) {
    static const TrackerTexts github{"Create GitHub issue",  {480, 560},           "REPOSITORY",
                                     nullptr,                "Loading repositories\u2026", "No repositories found",
                                     "Choose a repository.", "Connect GitHub",    "Connect your GitHub account to file issues.",
                                     220,                    "github"};
    static const TrackerTexts jira{"Create Jira issue",  {480, 580},       "PROJECT",
                                   "ISSUE TYPE",         "Loading projects\u2026", "No projects found",
                                   "Choose a project.",  "Connect Jira",  "Connect your Jira account to file issues.",
                                   200,                  "jira"};
    static const TrackerTexts linear{"Create Linear issue", {480, 580},     "TEAM",
                                     "ASSIGNEE",            "Loading teams\u2026", "No teams found",
                                     "Choose a team.",      "Connect Linear", "Connect your Linear account to file issues.",
                                     200,                   "linear"};
    switch (tracker) {
    case IssueTracker::github: return github;
    case IssueTracker::jira: return jira;
    case IssueTracker::linear: return linear;
    }
    return github;
}

// The popup shows these in this order, so an index found here is also the popup's index.
const QStringList jiraIssueTypes{QStringLiteral("Task"), QStringLiteral("Bug"), QStringLiteral("Story")};
const QString generateTitle = QStringLiteral("Generate from recording");

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

// The tracker's mark: Jira and Linear as the share sheet draws them; GitHub, which the share sheet
// does not offer, in its catalogue symbol on a neutral slate.
SymbolBadge* trackerMark(IssueTracker tracker, QWidget* parent) {
    const std::string provider = textsFor(tracker).provider;
    QString symbol;
    for (const auto& action : IntegrationActionCatalog::all())
        if (action.provider == provider) symbol = action.symbol;
    QColor fill = QColor::fromRgbF(0.34f, 0.38f, 0.42f);
    // A tool that is also a share destination replaces both the catalogue symbol and the slate
    // fill; otherwise the two set above stand.
    if (const auto destination = shareDestination(provider)) {
        symbol = destinationSymbol(*destination);
        fill = destinationTint(*destination);
        fill.setAlphaF(0.9f);
    }
    auto* mark = new SymbolBadge(symbol, fill, 56, 14, 26, parent);
    mark->setAccessibleName(IntegrationActionCatalog::displayName(provider));
    return mark;
}

// What the connect button does, as the application carries it out: GitHub is linked on the
// dashboard's integrations page, the others approve access on their own page. Either way the sheet
// closes, and the user opens it again once the account is linked.
QString connectExplanation(IssueTracker tracker) {
    const QString name = IntegrationActionCatalog::displayName(textsFor(tracker).provider);
    const QString where = tracker == IssueTracker::github
                              ? QStringLiteral("Brimlark opens your dashboard\u2019s integrations page in your browser, "
                                               "where you link %1.")
                                    .arg(name)
                              : QStringLiteral("Brimlark opens %1 in your browser, where you let Brimlark file "
                                               "issues for you.")
                                    .arg(name);
    const char* pick = tracker == IssueTracker::github ? "a repository"
                       : tracker == IssueTracker::jira ? "a project"
                                                       : "a team";
    return where + QStringLiteral(" Then open this form again to pick %1.").arg(QLatin1String(pick));
}

// A one-line status that is cut with an ellipsis at its end instead of widening the bar.
class StatusLine final : public QLabel {
public:
    explicit StatusLine(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

protected:
    // Replaces QLabel's own painting. Only the first line is drawn: a status of "Failed", a line
    // break and "Details" shows "Failed", and the tool tip set by setStatus() carries the rest.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        const QString firstLine = text().section(QLatin1Char('\n'), 0, 0);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(firstLine, Qt::ElideRight, width()));
    }
};

} // namespace

namespace IssueComposerRules {

QString repoItem(const IssueRepo& repo) {
    return fromStd(repo.fullName) + (repo.isPrivate ? QStringLiteral("  (private)") : QString());
}

QString projectItem(const IssueProject& project) {
    return fromStd(project.name) + QStringLiteral(" (") + fromStd(project.key) + QStringLiteral(")");
}

// Without a key the name stands alone, so no empty brackets appear; "Core" with the key "COR"
// gives "Core  (COR)".
QString teamItem(const IssueTeam& team) {
    if (team.key.empty()) return fromStd(team.name);
    return fromStd(team.name) + QStringLiteral("  (") + fromStd(team.key) + QStringLiteral(")");
}

// Splits at commas and trims spaces and tabs at both ends: "bug, good first issue ,," gives "bug"
// and "good first issue". Inner spaces stay, blank pieces are dropped, and repeated labels are
// kept as typed.
std::vector<QString> labels(const QString& text) {
    std::vector<QString> result;
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        qsizetype start = 0, end = piece.size();
        const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        while (start < end && blank(piece[start])) ++start;
        while (end > start && blank(piece[end - 1])) --end;
        if (end > start) result.push_back(piece.mid(start, end - start));
    }
    return result;
}

// Row 0 is "Unassigned", so the members start at row 1: row 2 means members[1]. No selection (-1),
// row 0 and a row past the list give no assignee.
std::optional<std::string> assignee(int selectedIndex, const std::vector<IssueMember>& members) {
    if (selectedIndex <= 0) return std::nullopt;
    const auto member = static_cast<std::size_t>(selectedIndex - 1);
    if (member >= members.size()) return std::nullopt;
    return members[member].id;
}

} // namespace IssueComposerRules

// The load starts before the sheet opens. That works because the constructor has already built the
// widgets applyDestinations() touches, so a reply that comes at once is handled like a late one.
IssueComposer* IssueComposer::present(IssueTracker tracker, QWidget* parent, const QString& prefillTitle,
                                      const QString& prefillBody, IssueComposerCallbacks callbacks,
                                      PageOpeners openers) {
    auto* composer = new IssueComposer(tracker, parent, prefillTitle, prefillBody, std::move(callbacks), openers);
    if (composer->m_callbacks.load) {
        // The user can close the sheet while the load runs, and it deletes itself then; the
        // pointer reads null after that and the reply is dropped.
        QPointer<IssueComposer> guarded = composer;
        composer->m_callbacks.load([guarded](IssueDestinationsReply reply) {
            if (guarded) guarded->applyDestinations(std::move(reply));
        });
    }
    SheetBackdrop::attach(composer);
    composer->open();
    return composer;
}

// Builds the form, the hidden connect panel and the bottom bar into one column. Both states exist
// from the start, so switching to the connect state only hides and shows widgets.
IssueComposer::IssueComposer(IssueTracker tracker, QWidget* parent, const QString& prefillTitle,
                             const QString& prefillBody, IssueComposerCallbacks callbacks,
                             PageOpeners openers)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_tracker(tracker), m_callbacks(std::move(callbacks)),
      m_openers(openers) {
    const auto& texts = textsFor(tracker);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QString::fromUtf8(texts.heading));
    setFixedSize(texts.size);
    applyDarkWindowLook(this, ReviewTheme::windowBackground());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 18, 18, 18);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->addWidget(textLabel(QString::fromUtf8(texts.heading), controlFont(15, QFont::Bold), Qt::white, this), 1,
                      Qt::AlignBottom);
    m_closeButton = new ReviewCircleGlassButton(QStringLiteral("xmark"), this);
    m_closeButton->setFixedSize(24, 24);
    m_closeButton->setAccessibleName(QStringLiteral("Close"));
    m_closeButton->onClick = [this] { reject(); };
    header->addWidget(m_closeButton, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addSpacing(16);

    auto* form = new QVBoxLayout;
    form->setContentsMargins(0, 0, 4, 0);  // 22 from both sides with the column's 18 on the right
    form->setSpacing(6);
    // Each field is named by the caption above it ("Title", "Labels" …), so assistive technology and
    // anything that drives the sheet find the field the user means, not whichever has the focus.
    QLabel* pendingCaption = nullptr;
    // Leaves its label in pendingCaption for the next row() call, which uses it up, so a caption
    // must be followed directly by the row it names. Both helpers add to m_formRows, the list
    // enterConnectState() hides.
    const auto caption = [&](const char* text) {
        auto* label = textLabel(QString::fromUtf8(text), controlFont(11, QFont::DemiBold), whiteAlpha(0.55), this);
        m_formRows.push_back(label);
        form->addWidget(label);
        pendingCaption = label;
    };
    // Turns a caption into a readable name: "ISSUE TYPE" becomes "Issue type".
    const auto name = [&](QWidget* field, const QString& captionText) {
        field->setAccessibleName(captionText.left(1) + captionText.mid(1).toLower());
    };
    const auto row = [&](QWidget* widget, bool gapAfter) {
        // A row with no caption waiting, such as the issue line or the body, is added without
        // being named here.
        if (pendingCaption) {
            name(widget, pendingCaption->text());
            pendingCaption->setBuddy(widget);
            pendingCaption = nullptr;
        }
        m_formRows.push_back(widget);
        form->addWidget(widget);
        if (gapAfter) form->addSpacing(14);
    };

    caption(texts.firstCaption);
    m_destinationPopup = new QComboBox(this);
    m_destinationPopup->addItem(QString::fromUtf8(texts.loadingItem));
    // Disabled is also the sign publish() reads as nothing to choose yet; applyDestinations()
    // enables the popup once it has destinations.
    m_destinationPopup->setEnabled(false);
    row(m_destinationPopup, true);
    // GitHub has no second popup, so m_secondPopup may be used only on the Jira and Linear paths.
    if (texts.secondCaption) {
        caption(texts.secondCaption);
        m_secondPopup = new QComboBox(this);
        // Jira's types are fixed and usable at once, while Linear's members come with the load.
        if (tracker == IssueTracker::jira) {
            m_secondPopup->addItems(jiraIssueTypes);
            m_secondPopup->setCurrentIndex(0);
        } else {
            m_secondPopup->addItem(QStringLiteral("Unassigned"));
            m_secondPopup->setEnabled(false);
        }
        row(m_secondPopup, true);
    }
    caption("TITLE");
    m_titleField = new QLineEdit(prefillTitle, this);
    m_titleField->setFont(controlFont(13, QFont::Normal));
    m_titleField->setPlaceholderText(QStringLiteral("Issue title"));
    row(m_titleField, true);

    auto* issueRow = new QWidget(this);
    auto* issueLine = new QHBoxLayout(issueRow);
    issueLine->setContentsMargins(0, 0, 0, 0);
    issueLine->addWidget(textLabel(QStringLiteral("ISSUE"), controlFont(11, QFont::DemiBold), whiteAlpha(0.55), issueRow));
    issueLine->addStretch(1);
    m_generateButton = new QPushButton(generateTitle, issueRow);
    m_generateButton->setFont(controlFont(11, QFont::Normal));
    // Buttons in a dialog are auto-default unless told otherwise, and pressing Enter could then
    // trigger this one in place of Publish.
    m_generateButton->setAutoDefault(false);
    connect(m_generateButton, &QPushButton::clicked, this, &IssueComposer::generate);
    issueLine->addWidget(m_generateButton);
    row(issueRow, false);

    m_bodyView = new QPlainTextEdit(this);
    // The issue caption shares its line with the Generate button and is made outside caption(), so
    // the body is named by hand.
    name(m_bodyView, QStringLiteral("ISSUE"));
    m_bodyView->setPlainText(prefillBody);
    m_bodyView->setTabChangesFocus(true);  // Tab moves on to Publish, never types a tab character
    m_bodyView->setFont(controlFont(12, QFont::Normal));
    QPalette bodyPalette = m_bodyView->palette();
    bodyPalette.setColor(QPalette::Text, whiteAlpha(0.9));
    m_bodyView->setPalette(bodyPalette);
    m_bodyView->setFixedHeight(texts.bodyHeight);
    row(m_bodyView, tracker == IssueTracker::github);

    if (tracker == IssueTracker::github) {
        caption("LABELS");
        m_labelsField = new QLineEdit(this);
        m_labelsField->setFont(controlFont(12, QFont::Normal));
        m_labelsField->setPlaceholderText(QStringLiteral("labels, comma separated (optional)"));
        row(m_labelsField, false);
    }
    column->addLayout(form);

    // The connect state, hidden until a load says the account is not connected: the tracker's mark,
    // what connecting does and the button, in the middle of the space the hidden form leaves.
    m_connectPanel = new QWidget(this);
    auto* panel = new QVBoxLayout(m_connectPanel);
    panel->setContentsMargins(24, 0, 28, 0);
    panel->setSpacing(0);
    panel->addWidget(trackerMark(tracker, m_connectPanel), 0, Qt::AlignHCenter);
    panel->addSpacing(16);
    auto* heading = textLabel(QString::fromUtf8(texts.connectText), controlFont(15, QFont::DemiBold), Qt::white,
                              m_connectPanel);
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    panel->addWidget(heading);
    panel->addSpacing(8);
    auto* explanation =
        textLabel(connectExplanation(tracker), controlFont(12.5, QFont::Normal), whiteAlpha(0.7), m_connectPanel);
    explanation->setAlignment(Qt::AlignCenter);
    explanation->setWordWrap(true);
    panel->addWidget(explanation);
    panel->addSpacing(22);
    m_connectButton = new QPushButton(QString::fromUtf8(texts.connectButton), m_connectPanel);
    m_connectButton->setFont(controlFont(13, QFont::DemiBold));
    m_connectButton->setMinimumSize(200, 36);
    m_connectButton->setAutoDefault(false);
    // The caller is told before reject(), which leads to the sheet's deletion.
    connect(m_connectButton, &QPushButton::clicked, this, [this] {
        if (m_callbacks.onConnect) m_callbacks.onConnect();
        reject();
    });
    panel->addWidget(m_connectButton, 0, Qt::AlignHCenter);
    m_connectPanel->hide();
    // Equal stretches above and below centre the panel; while it is hidden they hold the form at
    // the top and the buttons at the bottom.
    column->addStretch(1);
    column->addWidget(m_connectPanel);
    column->addStretch(1);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 4, 0);
    bottom->setSpacing(8);
    m_statusLabel = new StatusLine(this);
    m_statusLabel->setFont(controlFont(11.5, QFont::Normal));
    QPalette statusPalette = m_statusLabel->palette();
    statusPalette.setColor(QPalette::WindowText, whiteAlpha(0.6));
    m_statusLabel->setPalette(statusPalette);
    bottom->addWidget(m_statusLabel, 1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(cancel);
    m_publishButton = new QPushButton(QStringLiteral("Publish"), this);
    m_publishButton->setDefault(true);
    connect(m_publishButton, &QPushButton::clicked, this, &IssueComposer::publish);
    bottom->addWidget(m_publishButton);
    column->addLayout(bottom);
    setStatus({});
    m_titleField->setFocus(Qt::OtherFocusReason);
}

// Gives the whole text as set, though the label draws only its first line and is hidden in the
// connect state.
QString IssueComposer::statusText() const { return m_status; }

void IssueComposer::setStatus(const QString& text) {
    m_status = text;
    m_statusLabel->setText(text);
    // A text of up to 200 characters is shown whole; one of 250 shows its first 200 and an
    // ellipsis.
    m_statusLabel->setToolTip(text.size() > 200 ? text.left(200) + QStringLiteral("\u2026") : text);
    m_statusLabel->update();
}

// Counts the list the popup was filled from, not the popup's rows, which can be a loading or empty
// notice. It is zero until a load has brought something.
std::size_t IssueComposer::destinationCount() const {
    switch (m_tracker) {
    case IssueTracker::github: return m_loaded.repos.size();
    case IssueTracker::jira: return m_loaded.projects.size();
    case IssueTracker::linear: return m_loaded.teams.size();
    }
    return 0;
}

// Sorts the reply into four outcomes, tested in this order: not connected, failed with nothing to
// list, loaded but empty, and loaded with destinations. An error that comes with destinations does
// not stop them from being listed.
void IssueComposer::applyDestinations(IssueDestinationsReply reply) {
    if (reply.needsConnection) return enterConnectState();
    // Counted before `reply` is moved into m_loaded below; after that only m_loaded may be read.
    const std::size_t count = m_tracker == IssueTracker::github ? reply.repos.size()
                              : m_tracker == IssueTracker::jira ? reply.projects.size()
                                                                : reply.teams.size();
    if (reply.error && count == 0) return setStatus(*reply.error);  // the loading item stays

    m_loaded = std::move(reply);
    m_destinationPopup->clear();
    // One row per entry in list order: publish() uses the popup's row as an index into the same
    // list.
    switch (m_tracker) {
    case IssueTracker::github:
        for (const auto& repo : m_loaded.repos) m_destinationPopup->addItem(IssueComposerRules::repoItem(repo));
        break;
    case IssueTracker::jira:
        for (const auto& project : m_loaded.projects)
            m_destinationPopup->addItem(IssueComposerRules::projectItem(project));
        break;
    case IssueTracker::linear:
        for (const auto& team : m_loaded.teams) m_destinationPopup->addItem(IssueComposerRules::teamItem(team));
        break;
    }
    if (count == 0) {
        // This row is only a notice with no entry behind it, so both the popup and Publish are
        // turned off.
        m_destinationPopup->addItem(QString::fromUtf8(textsFor(m_tracker).emptyItem));
        m_destinationPopup->setEnabled(false);
        m_publishButton->setEnabled(false);
        return;
    }
    m_destinationPopup->setEnabled(true);
    // The first row stands when no entry matches the default looked for below.
    m_destinationPopup->setCurrentIndex(0);
    if (m_tracker == IssueTracker::github) {
        for (std::size_t i = 0; i < m_loaded.repos.size(); ++i)
            if (m_loaded.repos[i].fullName == m_loaded.defaultRepo) {
                m_destinationPopup->setCurrentIndex(static_cast<int>(i));
                break;
            }
    } else if (m_tracker == IssueTracker::jira) {
        for (std::size_t i = 0; i < m_loaded.projects.size(); ++i)
            if (m_loaded.projects[i].key == m_loaded.defaultProject) {
                m_destinationPopup->setCurrentIndex(static_cast<int>(i));
                break;
            }
        // "Bug" is found at 1 and chosen; "bug" gives -1 and leaves "Task".
        const int type = jiraIssueTypes.indexOf(fromStd(m_loaded.defaultIssueType));  // letter case counts
        if (type >= 0) m_secondPopup->setCurrentIndex(type);
    } else {
        m_secondPopup->clear();
        // Must stay the first row: assignee() subtracts one from the row to find the member.
        m_secondPopup->addItem(QStringLiteral("Unassigned"));
        for (const auto& member : m_loaded.members) m_secondPopup->addItem(fromStd(member.name));
        m_secondPopup->setEnabled(!m_loaded.members.empty());
    }
}

// Hides the captions and fields together and shows the panel in their place. Nothing here turns
// the form back on; the user opens a new sheet after linking. The default button moves from
// Publish to the connect button, so Enter connects.
void IssueComposer::enterConnectState() {
    for (auto* widget : m_formRows) widget->hide();
    m_publishButton->setEnabled(false);
    m_publishButton->setDefault(false);
    m_connectButton->setDefault(true);
    m_connectPanel->show();
    // Still set although the label is hidden below, so statusText() tells why the form is gone.
    setStatus(QString::fromUtf8(textsFor(m_tracker).connectText));
    // The panel's heading says it; the bar keeps its place for Cancel and Publish.
    QSizePolicy kept = m_statusLabel->sizePolicy();
    // Without the retained size the layout would give the label's place away and the buttons could
    // move.
    kept.setRetainSizeWhenHidden(true);
    m_statusLabel->setSizePolicy(kept);
    m_statusLabel->hide();
}

// The button is off while a request runs, so a second cannot start from it; the reply turns it on
// again whether it failed or not.
void IssueComposer::generate() {
    m_generateButton->setEnabled(false);
    m_generateButton->setText(QStringLiteral("Generating\u2026"));
    setStatus({});
    if (!m_callbacks.onGenerate) return;
    QPointer<IssueComposer> guarded = this;
    m_callbacks.onGenerate([guarded](GeneratedIssueReply reply) {
        if (!guarded) return;
        guarded->m_generateButton->setEnabled(true);
        guarded->m_generateButton->setText(generateTitle);
        if (reply.error) return guarded->setStatus(*reply.error);
        // An empty title is skipped and keeps the one typed, but a body that is present replaces
        // the text even when empty.
        if (reply.title && !reply.title->isEmpty()) guarded->m_titleField->setText(*reply.title);
        if (reply.body) guarded->m_bodyView->setPlainText(*reply.body);
        guarded->setStatus({});
    });
}

void IssueComposer::publish() {
    const int selected = m_destinationPopup->currentIndex();
    // A disabled popup means its row is only a notice, and the range check keeps the index below
    // inside m_loaded. Either way the user is asked to choose, and nothing is sent.
    if (!m_destinationPopup->isEnabled() || selected < 0 || static_cast<std::size_t>(selected) >= destinationCount())
        return setStatus(QString::fromUtf8(textsFor(m_tracker).chooseText));
    // Trimmed, so a title of blanks alone counts as missing and "  Crash " is sent as "Crash".
    const QString title = m_titleField->text().trimmed();
    if (title.isEmpty()) return setStatus(QStringLiteral("Add a title."));

    IssuePublishRequest request{.title = title, .body = m_bodyView->toPlainText()};
    const auto index = static_cast<std::size_t>(selected);
    // Each tracker names its destination by another field: the repository's full name, the
    // project's key or the team's id.
    switch (m_tracker) {
    case IssueTracker::github:
        request.destination = m_loaded.repos[index].fullName;
        request.labels = IssueComposerRules::labels(m_labelsField->text());
        break;
    case IssueTracker::jira:
        request.destination = m_loaded.projects[index].key;
        request.issueType = m_secondPopup->currentIndex() >= 0 ? m_secondPopup->currentText() : QStringLiteral("Task");
        break;
    case IssueTracker::linear:
        request.destination = m_loaded.teams[index].id;
        request.assigneeId = IssueComposerRules::assignee(m_secondPopup->currentIndex(), m_loaded.members);
        break;
    }
    // Off until the reply, so a second click does not file the same issue twice.
    m_publishButton->setEnabled(false);
    setStatus(QStringLiteral("Publishing\u2026"));
    if (!m_callbacks.onPublish) return;
    QPointer<IssueComposer> guarded = this;
    m_callbacks.onPublish(std::move(request), [guarded](PublishedIssueReply reply) {
        if (!guarded) return;
        if (reply.error) {
            // The fields are untouched, so the user can correct them and try again.
            guarded->m_publishButton->setEnabled(true);
            return guarded->setStatus(*reply.error);
        }
        // The issue exists by now, so the sheet ends as accepted whether or not there is an
        // address to open. The page is opened before accept(), while the sheet is still there to
        // be passed along.
        if (reply.address) {
            if (platform::isOpenableWebLink(*reply.address))
                openPageOrSayWhere(guarded->m_openers, guarded.data(), {.address = *reply.address});
            else  // only the safe parts: an address can carry a token in its query
                qWarning().noquote() << "issue composer: not opening the created issue's address"
                                     << reply.address->toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo |
                                                                QUrl::RemoveFragment);
        }
        guarded->accept();
    });
}

} // namespace brimlark
