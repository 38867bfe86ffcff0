// The GitHub, Jira and Linear composers offscreen, answered by hand: the load states, defaults,
// validation, what Publish hands over, generate, and replies that come after the sheet closed.

#include "app/sharing/IssueComposer.h"
#include "app/sharing/ShareSheetControls.h"
#include "platform/desktop/WebLink.h"
#include "support/ScriptedPrompts.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace brimlark;

namespace {

// The wording that differs between trackers for the same state, so one test body can run for each
// of them.
struct Twins {
    IssueTracker tracker;
    QString loadingItem, emptyItem, chooseText, connectText;
};
const Twins kTrackers[] = {
    {IssueTracker::github, "Loading repositories\u2026", "No repositories found", "Choose a repository.",
     "Connect your GitHub account to file issues."},
    {IssueTracker::jira, "Loading projects\u2026", "No projects found", "Choose a project.",
     "Connect your Jira account to file issues."},
    {IssueTracker::linear, "Loading teams\u2026", "No teams found", "Choose a team.",
     "Connect your Linear account to file issues."},
};

// One destination list of each kind, so every tracker finds its own.
IssueDestinationsReply twoDestinations() {
    IssueDestinationsReply reply;
    // The second repository is private, which adds "  (private)" to its item. Likewise the second
    // team has an empty key, so its item is plain "App" while the first reads "Web  (WEB)".
    reply.repos = {{"acme/web", false}, {"acme/app", true}};
    reply.projects = {{"WEB", "Web"}, {"APP", "App"}};
    reply.teams = {{"t1", "Web", "WEB"}, {"t2", "App", ""}};
    reply.members = {{"m1", "Ada"}, {"m2", "Grace"}};
    return reply;
}

// Presents a composer whose callbacks store the reply functions instead of answering. A test then
// decides when, and whether, the load, generate and publish replies arrive. Requests and connects
// are recorded for checking.
class Composer {
public:
    Composer(IssueTracker tracker, QString title = "Crash on save", QString body = "Steps") {
        parent.resize(600, 700);
        IssueComposerCallbacks callbacks;
        // The load is asked for while the sheet is being presented, so loadReply is filled before
        // the constructor returns. Members with this role have to be initialised by then, which
        // holds because the constructor body runs after them.
        callbacks.load = [this](auto reply) { loadReply = std::move(reply); };
        callbacks.onConnect = [this] { ++connects; };
        callbacks.onGenerate = [this](auto reply) { generateReply = std::move(reply); };
        callbacks.onPublish = [this](IssuePublishRequest request, auto reply) {
            requests.push_back(std::move(request));
            publishReply = std::move(reply);
        };
        // The sheet gets plain pointers to the opener and the prompts, so both have to live as
        // long as it may use them.
        sheet = IssueComposer::present(tracker, &parent, title, body, std::move(callbacks),
                                       {.opener = &opener, .prompts = &prompts});
    }
    ~Composer() {
        // Members are destroyed in reverse order, so the parent widget goes last, after the
        // opener, the prompts and the recorded state. Rejecting the sheet here ends it while
        // everything its callbacks reach still exists.
        if (sheet) sheet->reject();
    }
    QStringList items() const {
        QStringList result;
        for (int i = 0; i < sheet->destinationPopup()->count(); ++i) result << sheet->destinationPopup()->itemText(i);
        return result;
    }

    QWidget parent;
    platform::FakeLinkOpener opener;
    brimlark::testing::ScriptedPrompts prompts;
    QPointer<IssueComposer> sheet;
    std::function<void(IssueDestinationsReply)> loadReply;
    std::function<void(GeneratedIssueReply)> generateReply;
    std::function<void(PublishedIssueReply)> publishReply;
    std::vector<IssuePublishRequest> requests;
    int connects = 0;
};

// The sheet's element that assistive technology knows by this name, searched depth first.
QAccessibleInterface* namedElement(QAccessibleInterface* root, const QString& name) {
    // An accessible element may return null for a child, so the recursion accepts null and treats
    // it as no match.
    if (!root) return nullptr;
    // The element itself is tried before its children, and the first match ends the search, so
    // with two elements of one name the earlier in depth-first order is found.
    if (root->text(QAccessible::Name) == name) return root;
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface* found = namedElement(root->child(i), name)) return found;
    return nullptr;
}

} // namespace

TEST(IssueComposer, LoadStatesForEveryTracker) {
    for (const auto& twin : kTrackers) {
        SCOPED_TRACE(twin.emptyItem.toStdString());
        {  // needs connection: the whole form goes, the connect button stays
            Composer c(twin.tracker);
            ASSERT_TRUE(c.loadReply) << "the load is asked for at once";
            c.loadReply({.needsConnection = true});
            // isHidden() tells whether the row itself was hidden. isVisible() would be no use
            // here: it is false for anything inside a window that is not shown.
            for (auto* row : c.sheet->formRows()) EXPECT_TRUE(row->isHidden());
            // The button may be hidden itself or sit inside a hidden container. isVisibleTo()
            // covers the second case without needing the sheet on screen.
            EXPECT_TRUE(c.sheet->generateButton()->isHidden() || !c.sheet->generateButton()->isVisibleTo(c.sheet));
            EXPECT_FALSE(c.sheet->publishButton()->isEnabled());
            EXPECT_FALSE(c.sheet->connectButton()->isHidden());
            EXPECT_EQ(c.sheet->statusText(), twin.connectText);
            c.sheet->connectButton()->click();
            EXPECT_EQ(c.connects, 1);
            // Choosing to connect ends the sheet as well, after the callback has been counted.
            QTRY_VERIFY(c.sheet.isNull());
        }
        {  // an error without destinations: shown, the loading item stays, Publish asks for one
            Composer c(twin.tracker);
            c.loadReply({.error = QStringLiteral("Could not load.")});
            EXPECT_EQ(c.sheet->statusText(), "Could not load.");
            EXPECT_EQ(c.items(), QStringList{twin.loadingItem});
            EXPECT_FALSE(c.sheet->destinationPopup()->isEnabled());
            // The title is blank at the same time, so two checks could fail; the message shown
            // tells which of them runs first.
            c.sheet->titleField()->setText("   ");
            c.sheet->publish();
            EXPECT_EQ(c.sheet->statusText(), twin.chooseText);  // the destination is checked first
            EXPECT_TRUE(c.requests.empty());
        }
        {  // an error with destinations is ignored
            Composer c(twin.tracker);
            auto reply = twoDestinations();
            reply.error = QStringLiteral("ignored");
            c.loadReply(reply);
            EXPECT_EQ(c.items().size(), 2);
            EXPECT_TRUE(c.sheet->destinationPopup()->isEnabled());
            EXPECT_EQ(c.sheet->statusText(), "");
            // A title made of spaces and line breaks counts as empty. With a destination now
            // selected, the title check is the one reached.
            c.sheet->titleField()->setText(" \n ");
            c.sheet->publish();
            EXPECT_EQ(c.sheet->statusText(), "Add a title.");
        }
        {  // nothing to file into
            Composer c(twin.tracker);
            // An empty reply has no error and asks for no connection: the load worked and found
            // nothing, so the item changes from loading to empty and Publish stays off.
            c.loadReply({});
            EXPECT_EQ(c.items(), QStringList{twin.emptyItem});
            EXPECT_FALSE(c.sheet->destinationPopup()->isEnabled());
            EXPECT_FALSE(c.sheet->publishButton()->isEnabled());
        }
    }
}

// The connect state fills the sheet: the tracker's mark, what connecting does and the button, together
// in the middle of the space the form left; Return connects.
TEST(IssueComposer, TheConnectStateShowsTheMarkWhatConnectingDoesAndTheButton) {
    const std::pair<IssueTracker, QString> names[] = {
        {IssueTracker::github, "GitHub"}, {IssueTracker::jira, "Jira"}, {IssueTracker::linear, "Linear"}};
    for (const auto& [tracker, name] : names) {
        SCOPED_TRACE(name.toStdString());
        Composer c(tracker);
        c.loadReply({.needsConnection = true});
        // The checks below read visibility and positions, which need a shown sheet and a round of
        // events for its layout.
        c.sheet->show();
        QCoreApplication::processEvents();

        SymbolBadge* mark = nullptr;
        for (auto* badge : c.sheet->findChildren<SymbolBadge*>())
            if (badge->isVisible()) mark = badge;
        ASSERT_TRUE(mark) << "the tracker's mark";
        EXPECT_EQ(mark->accessibleName(), name);
        QLabel* explanation = nullptr;
        for (auto* label : c.sheet->findChildren<QLabel*>())
            if (label->isVisible() && label->text().contains("in your browser")) explanation = label;
        ASSERT_TRUE(explanation) << "what connecting does";
        EXPECT_TRUE(explanation->text().contains(name));
        EXPECT_TRUE(explanation->wordWrap());

        // Mark, text and button stacked in that order around the middle of the sheet.
        QPushButton* button = c.sheet->connectButton();
        // The widgets may have different parents, so their tops are compared in the sheet's own
        // coordinates.
        const auto top = [&](QWidget* w) { return w->mapTo(c.sheet, QPoint(0, 0)).y(); };
        EXPECT_LT(top(mark), top(explanation));
        EXPECT_LT(top(explanation), top(button));
        // The middle lies between the top of the mark and the bottom of the button. It may be off
        // by an eighth of the sheet's height: in a sheet 560 high that is 280 give or take 70.
        const int middle = (top(mark) + top(button) + button->height()) / 2;
        EXPECT_NEAR(middle, c.sheet->height() / 2, c.sheet->height() / 8);
        EXPECT_GE(button->height(), 32);
        EXPECT_TRUE(button->isDefault());
        // A dialog has one default button that Return presses, so Publish must have given up that
        // role for the key press below to connect.
        EXPECT_FALSE(c.sheet->publishButton()->isDefault());
        QTest::keyClick(c.sheet, Qt::Key_Return);
        EXPECT_EQ(c.connects, 1);
    }
}

TEST(IssueComposer, ItemsAndDefaults) {
    Composer github(IssueTracker::github);
    auto reply = twoDestinations();
    reply.defaultRepo = "acme/app";
    github.loadReply(reply);
    EXPECT_EQ(github.items(), (QStringList{"acme/web", "acme/app  (private)"}));
    // The default repository is found by its name and selected in place: it stays second in the
    // list, and index 1 is chosen over the first entry.
    EXPECT_EQ(github.sheet->destinationPopup()->currentIndex(), 1);

    // The default issue type has to match exactly: "Bug" selects index 1, while "bug" in lower
    // case falls back to index 0, as an empty default does.
    const std::pair<std::string, int> issueTypes[] = {{"Bug", 1}, {"bug", 0}, {"Story", 2}, {"", 0}};
    for (const auto& [type, index] : issueTypes) {
        Composer jira(IssueTracker::jira);
        auto projects = twoDestinations();
        projects.defaultProject = "APP";
        projects.defaultIssueType = type;
        jira.loadReply(projects);
        EXPECT_EQ(jira.items(), (QStringList{"Web (WEB)", "App (APP)"}));
        EXPECT_EQ(jira.sheet->destinationPopup()->currentIndex(), 1);
        EXPECT_EQ(jira.sheet->secondPopup()->currentIndex(), index) << type;
    }

    Composer linear(IssueTracker::linear);
    linear.loadReply(twoDestinations());
    EXPECT_EQ(linear.items(), (QStringList{"Web  (WEB)", "App"}));
    // Two members make three entries, because the first one stands for no assignee.
    EXPECT_EQ(linear.sheet->secondPopup()->count(), 3);
    EXPECT_TRUE(linear.sheet->secondPopup()->isEnabled());
}

TEST(IssueComposer, PublishHandsOverEachTrackersFields) {
    Composer github(IssueTracker::github, "  Crash on save  ", "  body as typed\n");
    github.loadReply(twoDestinations());
    // The text is split at commas, each part is trimmed, tabs included, and empty parts are
    // dropped, which leaves "bug", "urgent" and "ui".
    github.sheet->labelsField()->setText(" bug ,, \turgent\t, ,ui,");
    github.sheet->publish();
    ASSERT_EQ(github.requests.size(), 1u);
    // The reply names no default repository, so the first one is what gets published to.
    EXPECT_EQ(github.requests[0].destination, "acme/web");
    EXPECT_EQ(github.requests[0].title, "Crash on save");
    // The title is trimmed but the body goes out exactly as typed, with its leading spaces and
    // final line break.
    EXPECT_EQ(github.requests[0].body, "  body as typed\n");
    EXPECT_EQ(github.requests[0].labels, (std::vector<QString>{"bug", "urgent", "ui"}));
    EXPECT_FALSE(github.sheet->publishButton()->isEnabled());
    EXPECT_EQ(github.sheet->statusText(), QString::fromUtf8("Publishing\u2026"));
    // A failed publish keeps the sheet open with Publish enabled again, so the user can retry
    // without typing anything twice.
    github.publishReply({.error = QStringLiteral("Share failed with HTTP 500.")});  // the sheet stays
    EXPECT_TRUE(github.sheet->publishButton()->isEnabled());
    EXPECT_EQ(github.sheet->statusText(), "Share failed with HTTP 500.");
    // Trimming applies to the request alone; the field still shows the spaces the user typed.
    EXPECT_EQ(github.sheet->titleField()->text(), "  Crash on save  ");

    Composer jira(IssueTracker::jira);
    jira.loadReply(twoDestinations());
    jira.sheet->secondPopup()->setCurrentIndex(2);
    jira.sheet->publish();
    ASSERT_EQ(jira.requests.size(), 1u);
    EXPECT_EQ(jira.requests[0].destination, "WEB");
    EXPECT_EQ(jira.requests[0].issueType, "Story");

    // Position 0 means nobody, and position n means member n - 1: position 2 gives "m2", the
    // second member.
    const std::pair<int, std::optional<std::string>> assignees[] = {{0, std::nullopt}, {2, "m2"}, {1, "m1"}};
    for (const auto& [position, id] : assignees) {
        Composer linear(IssueTracker::linear);
        linear.loadReply(twoDestinations());
        linear.sheet->destinationPopup()->setCurrentIndex(1);
        linear.sheet->secondPopup()->setCurrentIndex(position);
        linear.sheet->publish();
        ASSERT_EQ(linear.requests.size(), 1u);
        EXPECT_EQ(linear.requests[0].destination, "t2");
        EXPECT_EQ(linear.requests[0].assigneeId, id) << position;
    }
    // A position past the end of the list gives no assignee: with one member, 5 would point at
    // index 4, which does not exist.
    EXPECT_EQ(IssueComposerRules::assignee(5, {{"m1", "Ada"}}), std::nullopt);
}

// Every field is known by its caption, so what is typed into "Labels" lands there and the prefilled
// title goes out unchanged.
TEST(IssueComposer, FieldsAreNamedByTheirCaptions) {
    // The text fields by name; a pop-up's name on this desktop is its current item.
    const std::pair<IssueTracker, QStringList> trackers[] = {
        {IssueTracker::github, {"Title", "Issue", "Labels"}},
        {IssueTracker::jira, {"Title", "Issue"}},
        {IssueTracker::linear, {"Title", "Issue"}},
    };
    for (const auto& [tracker, names] : trackers) {
        Composer c(tracker, "Checkout", "");
        c.loadReply(twoDestinations());
        QAccessibleInterface* sheet = QAccessible::queryAccessibleInterface(c.sheet.data());
        for (const QString& name : names) EXPECT_NE(namedElement(sheet, name), nullptr) << name.toStdString();
        // Finding an element by name is not enough, so its value is read too: it has to be the
        // prefilled title, which ties the caption to the right field.
        QAccessibleInterface* title = namedElement(sheet, "Title");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(QAccessible::Value), "Checkout");
    }

    Composer github(IssueTracker::github, "Checkout-github", "");
    github.loadReply(twoDestinations());
    QAccessibleInterface* labels = namedElement(QAccessible::queryAccessibleInterface(github.sheet.data()), "Labels");
    ASSERT_NE(labels, nullptr);
    ASSERT_EQ(labels->role(), QAccessible::EditableText);
    ASSERT_NE(labels->editableTextInterface(), nullptr);
    // The text goes in through the accessibility interface, as an assistive tool would enter it,
    // and not through the widget. The published request then shows that it landed in the labels
    // and left the title alone.
    labels->editableTextInterface()->insertText(0, " bug , ui ,, ");
    github.sheet->publish();
    ASSERT_EQ(github.requests.size(), 1u);
    EXPECT_EQ(github.requests[0].title, "Checkout-github");
    EXPECT_EQ(github.requests[0].labels, (std::vector<QString>{"bug", "ui"}));
}

TEST(IssueComposer, APublishedIssueOpensOnlyASafeAddressAndEndsTheSheet) {
    // The number is how many links the opener should have received: the https address is opened,
    // the other schemes are not.
    const std::pair<const char*, int> addresses[] = {
        {"https://github.com/acme/web/issues/7", 1}, {"javascript:alert(1)", 0}, {"file:///etc/passwd", 0}, {"", 0}};
    for (const auto& [address, opened] : addresses) {
        Composer c(IssueTracker::github);
        c.loadReply(twoDestinations());
        c.sheet->publish();
        PublishedIssueReply reply;
        // The empty string leaves the address unset, which covers an issue that was published
        // without returning a link.
        if (*address) reply.address = QUrl(QString::fromUtf8(address));
        c.publishReply(reply);
        EXPECT_EQ(static_cast<int>(c.opener.opened.size()), opened) << address;
        // The sheet ends in all four cases: an address that is not opened does not turn a
        // successful publish into a failure.
        QTRY_VERIFY(c.sheet.isNull());
    }
}

TEST(IssueComposer, GenerateReplacesWhatItGotAndLateRepliesChangeNothing) {
    Composer c(IssueTracker::linear, "Typed title", "Typed body");
    // Generating does not depend on the destinations: the load has not been answered at this
    // point.
    c.sheet->generate();
    EXPECT_FALSE(c.sheet->generateButton()->isEnabled());
    EXPECT_EQ(c.sheet->generateButton()->text(), QString::fromUtf8("Generating\u2026"));
    c.generateReply({.title = QString(""), .body = QString("")});
    EXPECT_EQ(c.sheet->titleField()->text(), "Typed title");  // an empty title keeps the typed one
    EXPECT_EQ(c.sheet->bodyView()->toPlainText(), "");        // an empty body replaces the typed one
    // The button returns to its usual label once the reply is in, ready for the second request
    // below.
    EXPECT_EQ(c.sheet->generateButton()->text(), "Generate from recording");
    c.sheet->generate();
    c.generateReply({.error = QStringLiteral("Brimlark isn\u2019t ready to generate this yet.")});
    EXPECT_EQ(c.sheet->statusText(), QString::fromUtf8("Brimlark isn\u2019t ready to generate this yet."));

    // A copy of the reply function is kept so it can be called after the sheet is deleted, as a
    // slow network answer would be.
    auto late = c.loadReply;
    c.sheet->reject();
    QTRY_VERIFY(c.sheet.isNull());
    late(twoDestinations());  // the sheet is gone: nothing happens
    // The same holds for generate. Both calls have to notice that the sheet is gone, since
    // touching its widgets here would use freed memory.
    c.generateReply({.title = QString("late")});
}

// Tab in the body moves on to the sheet's next control in every tracker's composer: Markdown
// bodies take no tab characters, and the keyboard must reach Publish.
TEST(IssueComposerTest, TabLeavesTheBody) {
    for (const Twins& t : kTrackers) {
        SCOPED_TRACE(t.connectText.toStdString());
        Composer c(t.tracker, "Crash on save", "Steps");
        // The destinations are loaded first, so the controls that depend on them are enabled and
        // can take part in the tab order.
        c.loadReply(twoDestinations());
        QPlainTextEdit* body = c.sheet->bodyView();
        body->setFocus(Qt::MouseFocusReason);
        // Confirms the starting point: without focus in the body, the check after Tab would pass
        // without testing anything.
        ASSERT_EQ(c.sheet->focusWidget(), body);
        QTest::keyClick(body, Qt::Key_Tab);
        EXPECT_NE(c.sheet->focusWidget(), body);
        // The body is compared as well, because focus could move on and still leave a tab
        // character behind in the text.
        EXPECT_EQ(body->toPlainText(), "Steps");
    }
}
