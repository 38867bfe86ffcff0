// The windows' own open buttons on a desktop where nothing opens anything (no browser, mail app or
// player registered): each click ends in an alert that names the address or the file on a line of
// its own and says what to do, and a copy button copies what it names. Offscreen, with failing
// fake openers and scripted alerts; the clip is written from a short movie made at run time.

#include "app/composition/FakePlayerBackend.h"
#include "app/core/WorkerPool.h"
#include "app/editors/CreateClipSheet.h"
#include "app/home/HomeControls.h"
#include "app/home/HomeWindow.h"
#include "app/recording-surfaces/SurfaceClock.h"
#include "app/review/ReviewSharingHeader.h"
#include "app/sharing/IssueComposer.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/FileOpener.h"
#include "platform/desktop/WebLink.h"
#include "support/ScriptedPrompts.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimlark;

namespace {

// The fakes every site is given: each opener answers that nothing opened.
struct Desktop {
    Desktop() {
        links.succeeds = false;
        files.succeeds = false;
        prompts.alertAnswers = {0};  // the first button: the copy button where there is one
    }
    platform::FakeLinkOpener links;
    platform::FakeFileOpener files;
    std::vector<QString> mailLinks;
    brimlark::testing::ScriptedPrompts prompts;
    platform::FakeClipboard clipboard;
    FakeSurfaceClock clock;
};

// Runs the event loop until `done` holds; false if it never does (a guard against a hang only).
bool settle(const std::function<bool()>& done) {
    return brimlark::testing::waitFor([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }, std::chrono::seconds(60));
}

void clickReviewLinkRowOpen(Desktop& desktop) {
    ReviewShareLinkRow row({desktop.clipboard, &desktop.links, desktop.clock, desktop.prompts});
    row.setUrl("https://s.test/v/abc123", "s.test/v/abc123");
    row.openButton()->click();
    EXPECT_EQ(desktop.links.opened.size(), 1u);
}

void clickHomeFeedback(Desktop& desktop) {
    HomeWindow home;
    home.openMailLink = [&desktop](const QString& link) {
        desktop.mailLinks.push_back(link);
        return false;
    };
    home.prompts = &desktop.prompts;
    home.clipboard = &desktop.clipboard;
    SidebarLinkRowView* feedback = nullptr;
    for (auto* row : home.findChildren<SidebarLinkRowView*>())
        if (row->accessibleName() == "Feedback") feedback = row;
    ASSERT_TRUE(feedback);
    QTest::mouseClick(feedback, Qt::LeftButton);
    EXPECT_EQ(desktop.mailLinks, std::vector<QString>{"mailto:feedback@brimlark.app"});
}

void publishIssue(Desktop& desktop) {
    QWidget review;
    IssueComposerCallbacks callbacks;
    callbacks.load = [](std::function<void(IssueDestinationsReply)> reply) {
        reply({.repos = {{"acme/web", false}}});
    };
    callbacks.onPublish = [](IssuePublishRequest, std::function<void(PublishedIssueReply)> reply) {
        reply({.address = QUrl("https://github.com/acme/web/issues/7")});
    };
    QPointer<IssueComposer> sheet =
        IssueComposer::present(IssueTracker::github, &review, "Crash on save", "Steps", std::move(callbacks),
                               {.opener = &desktop.links, .prompts = &desktop.prompts, .clipboard = &desktop.clipboard});
    sheet->publish();
    EXPECT_EQ(desktop.links.opened.size(), 1u);
    EXPECT_FALSE(sheet && sheet->isVisible()) << "the composer ends once the issue is created";
}

// Trim → Details → Creating → Ready on a 2 s movie, then "View clip".
void viewClip(Desktop& desktop, const std::filesystem::path& movie) {
    brimlark::testing::makeTestMovie(movie, {.seconds = 2, .width = 160, .height = 90});
    WorkerPool pool{1};
    CreateClipSheetServices services;
    services.makePlayer = [] {
        auto player = std::make_unique<FakePlayerBackend>();
        player->setDuration(2);
        return player;
    };
    services.loadDuration = [](const std::filesystem::path&, Guard, std::function<void(double)> done) { done(2); };
    services.midpointFrame = [](const std::filesystem::path&, double, Guard,
                                std::function<void(std::optional<QImage>)> done) { done(std::nullopt); };
    services.thumbnails = [](const std::filesystem::path&, const std::vector<double>&, double, QSize,
                             const std::function<void(std::size_t, std::optional<QImage>)>&) {};
    services.fileOpener = &desktop.files;
    services.prompts = &desktop.prompts;
    services.exportPool = &pool;
    QWidget review;
    review.show();
    Capture capture;
    capture.path = movie.string();
    std::vector<std::filesystem::path> viewed;
    QPointer<CreateClipSheet> sheet = CreateClipSheet::present(
        &review, capture,
        {.onShareClip = {}, .onCopyLink = {},
         .onViewClip = [&](const std::filesystem::path& clip) { viewed.push_back(clip); },
         .onBackToRecording = {}, .onCancel = {}},
        services);
    sheet->button("Create clip")->click();
    sheet->button("Create clip")->click();
    ASSERT_TRUE(settle([&] { return sheet->pane() != CreateClipSheet::Pane::creating; }));
    ASSERT_EQ(sheet->pane(), CreateClipSheet::Pane::ready);
    sheet->button("View clip")->click();
    ASSERT_TRUE(settle([&] { return !viewed.empty(); }));
    EXPECT_EQ(desktop.files.opened, viewed);
    pool.waitForDone();
}

TEST(OpenerAlerts, EveryOpenButtonSaysWhereWhenNothingOpens) {
    brimlark::testing::TemporaryFolder folder{"brimlark-opener-alerts"};
    const std::string clip = (folder / "Demo.clip.0.0-2.0.mp4").string();
    struct Case {
        const char* site;
        std::function<void(Desktop&)> click;
        std::string where;       // on a line of its own in the alert
        QString copyButton;      // none: the alert only says where
        QString copied;          // what the copy button put on the clipboard
    };
    const Case cases[] = {
        {"review window's link row", clickReviewLinkRowOpen, "https://s.test/v/abc123", "Copy Link",
         "https://s.test/v/abc123"},
        {"home window's Feedback", clickHomeFeedback, "feedback@brimlark.app", "Copy Address", "feedback@brimlark.app"},
        {"issue composer's created issue", publishIssue, "https://github.com/acme/web/issues/7", "Copy Link",
         "https://github.com/acme/web/issues/7"},
        {"clip sheet's View clip", [&](Desktop& d) { viewClip(d, folder / "Demo.mp4"); }, clip, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        Desktop desktop;
        c.click(desktop);
        if (desktop.prompts.alerts.size() != 1) {
            ADD_FAILURE() << desktop.prompts.alerts.size() << " alerts; none: the click ended in silence";
            continue;
        }
        const AlertRequest& alert = desktop.prompts.alerts[0];
        EXPECT_EQ(alert.style, AlertStyle::warning);
        EXPECT_TRUE(alert.message.startsWith("Couldn't Open")) << alert.message.toStdString();
        const QStringList paragraphs = alert.informativeText.split("\n\n");
        ASSERT_GE(paragraphs.size(), 2) << alert.informativeText.toStdString();
        EXPECT_EQ(paragraphs[1].toStdString(), c.where);
        if (c.copyButton.isEmpty()) {
            EXPECT_EQ(alert.buttons, QStringList{"OK"});
            EXPECT_TRUE(desktop.clipboard.text.isNull());
        } else {
            ASSERT_FALSE(alert.buttons.isEmpty());
            EXPECT_EQ(alert.buttons.front(), c.copyButton);
            EXPECT_EQ(desktop.clipboard.text, c.copied);
        }
    }
}

} // namespace
