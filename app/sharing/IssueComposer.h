#pragma once
// The sheets that file a recording as an issue in GitHub, Jira or Linear: pick where it goes
// (a repository; a project and an issue type; a team and an assignee), edit the title and the
// Markdown body, optionally regenerate both from the recording, and publish. One design for
// the three trackers with a table of differences. A composer does no networking: loading,
// connecting, generating and publishing are callbacks its caller fills, each answered once
// on the main thread through a reply function that does nothing once the sheet is gone.

#include "app/controls/OpenOrSayWhere.h"

#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace brimlark {

class ReviewCircleGlassButton;

enum class IssueTracker { github, jira, linear };

struct IssueRepo {
    std::string fullName;
    bool isPrivate = false;
};
struct IssueProject {
    std::string key;
    std::string name;
};
struct IssueTeam {
    std::string id;
    std::string name;
    std::string key;  // may be empty
};
struct IssueMember {
    std::string id;
    std::string name;
};

// What a load callback answers, whichever tracker: the destinations (repositories, projects or
// teams), Linear's members, the defaults, the needs-connection flag and an error text.
struct IssueDestinationsReply {
    std::vector<IssueRepo> repos;
    std::vector<IssueProject> projects;
    std::vector<IssueTeam> teams;
    std::vector<IssueMember> members;
    std::string defaultRepo;
    std::string defaultProject;
    std::string defaultIssueType;
    bool needsConnection = false;
    std::optional<QString> error;
};

struct GeneratedIssueReply {
    std::optional<QString> title;
    std::optional<QString> body;
    std::optional<QString> error;
};

struct PublishedIssueReply {
    std::optional<QUrl> address;
    std::optional<QString> error;
};

// What Publish hands over. `destination` is the repository's full name, the project's key or
// the team's id; `issueType` is Jira's, `labels` GitHub's, `assigneeId` Linear's.
struct IssuePublishRequest {
    std::string destination;
    QString title;  // trimmed
    QString body;   // as typed
    std::vector<QString> labels;
    QString issueType;
    std::optional<std::string> assigneeId;
};

struct IssueComposerCallbacks {
    std::function<void(std::function<void(IssueDestinationsReply)> reply)> load;
    std::function<void()> onConnect;
    std::function<void(std::function<void(GeneratedIssueReply)> reply)> onGenerate;
    std::function<void(IssuePublishRequest request, std::function<void(PublishedIssueReply)> reply)> onPublish;
};

namespace IssueComposerRules {
// The first pop-up's item for each destination, in the order given.
QString repoItem(const IssueRepo& repo);        // "owner/name", "owner/name  (private)"
QString projectItem(const IssueProject& project);  // "Name (KEY)"
QString teamItem(const IssueTeam& team);        // "Name  (KEY)", or the name alone without a key
// The labels field split at commas, each piece trimmed of spaces and tabs, empty ones dropped.
std::vector<QString> labels(const QString& text);
// Linear's assignee for the pop-up's position: none for "Unassigned" (0) or nothing selected (-1).
std::optional<std::string> assignee(int selectedIndex, const std::vector<IssueMember>& members);
} // namespace IssueComposerRules

class IssueComposer final : public QDialog {
    Q_OBJECT
public:
    // Creates the sheet over `parent`, asks for the destinations at once, then opens it
    // window-modal. The sheet deletes itself when it ends. `openers` open the created issue's
    // address, or say where it is when no browser opened it.
    static IssueComposer* present(IssueTracker tracker, QWidget* parent, const QString& prefillTitle,
                                  const QString& prefillBody, IssueComposerCallbacks callbacks,
                                  PageOpeners openers = {});

    IssueTracker tracker() const { return m_tracker; }
    QComboBox* destinationPopup() const { return m_destinationPopup; }
    QComboBox* secondPopup() const { return m_secondPopup; }  // Jira's issue type, Linear's assignee
    QLineEdit* titleField() const { return m_titleField; }
    QPlainTextEdit* bodyView() const { return m_bodyView; }
    QLineEdit* labelsField() const { return m_labelsField; }  // GitHub only
    QPushButton* publishButton() const { return m_publishButton; }
    QPushButton* generateButton() const { return m_generateButton; }
    QPushButton* connectButton() const { return m_connectButton; }
    ReviewCircleGlassButton* closeButton() const { return m_closeButton; }
    QString statusText() const;
    const std::vector<QWidget*>& formRows() const { return m_formRows; }

    void generate();
    void publish();

private:
    IssueComposer(IssueTracker tracker, QWidget* parent, const QString& prefillTitle, const QString& prefillBody,
                  IssueComposerCallbacks callbacks, PageOpeners openers);
    void applyDestinations(IssueDestinationsReply reply);
    void enterConnectState();
    void setStatus(const QString& text);
    std::size_t destinationCount() const;

    IssueTracker m_tracker;
    IssueComposerCallbacks m_callbacks;
    PageOpeners m_openers;
    IssueDestinationsReply m_loaded;
    QComboBox* m_destinationPopup = nullptr;
    QComboBox* m_secondPopup = nullptr;
    QLineEdit* m_titleField = nullptr;
    QPlainTextEdit* m_bodyView = nullptr;
    QLineEdit* m_labelsField = nullptr;
    QPushButton* m_publishButton = nullptr;
    QPushButton* m_generateButton = nullptr;
    QWidget* m_connectPanel = nullptr;
    QPushButton* m_connectButton = nullptr;
    ReviewCircleGlassButton* m_closeButton = nullptr;
    QLabel* m_statusLabel = nullptr;
    QString m_status;
    std::vector<QWidget*> m_formRows;
};

} // namespace brimlark

namespace brimlark {

// The three trackers' composers by name; each is the one design with its own fields.
struct GitHubIssueComposer {
    static IssueComposer* present(QWidget* over, const QString& prefillTitle, const QString& prefillBody,
                                  IssueComposerCallbacks callbacks, PageOpeners openers = {}) {
        return IssueComposer::present(IssueTracker::github, over, prefillTitle, prefillBody, std::move(callbacks),
                                      openers);
    }
};
struct JiraIssueComposer {
    static IssueComposer* present(QWidget* over, const QString& prefillTitle, const QString& prefillBody,
                                  IssueComposerCallbacks callbacks, PageOpeners openers = {}) {
        return IssueComposer::present(IssueTracker::jira, over, prefillTitle, prefillBody, std::move(callbacks), openers);
    }
};
struct LinearIssueComposer {
    static IssueComposer* present(QWidget* over, const QString& prefillTitle, const QString& prefillBody,
                                  IssueComposerCallbacks callbacks, PageOpeners openers = {}) {
        return IssueComposer::present(IssueTracker::linear, over, prefillTitle, prefillBody, std::move(callbacks),
                                      openers);
    }
};

} // namespace brimlark
