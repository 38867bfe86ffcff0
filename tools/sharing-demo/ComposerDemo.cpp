// sharing-demo composer github|jira|linear [--state ready|connect|empty|failed] [--png OUT]
// The issue composer over a stand-in review window, its list loaded over HTTP with the real
// client from an in-process fake service set up for the state. Publish and Generate print
// what they would send; with --png the sheet is pictured once its list has arrived.
#include "SharingDemoCommands.h"

#include "app/cloud/CloudClient.h"
#include "app/cloud/CloudIssueDestinations.h"
#include "app/controls/ReviewTheme.h"
#include "app/core/WorkerPool.h"
#include "app/sharing/IssueComposer.h"
#include "tools/fake-cloud/FakeCloudService.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPointer>

#include <chrono>
#include <iostream>

namespace brimlark::sharingdemo {

namespace {

// One row per issue tracker, tying the word typed on the command line to what the fake service
// needs for it. The composer command looks its row up once; the tracker value then goes to the
// loader and the sheet, while the provider, path and empty body are only used to stage the fake
// service.
struct TrackerRoute {
    const char* name;
    IssueTracker tracker;
    const char* provider;
    const char* path;
    const char* emptyBody;
};
// Each empty body has the list names of its own tracker: repos for github, projects for jira,
// teams and users for linear. A new tracker needs a row here before the command accepts its name.
constexpr TrackerRoute kRoutes[] = {
    {"github", IssueTracker::github, "github", "/v1/integrations/github/repos", R"({"ok":true,"repos":[]})"},
    {"jira", IssueTracker::jira, "jira", "/v1/integrations/jira/projects", R"({"ok":true,"projects":[]})"},
    {"linear", IssueTracker::linear, "linear", "/v1/integrations/linear/meta", R"({"ok":true,"teams":[],"users":[]})"},
};

// Stages the service first, then opens the sheet, so the first load already meets the requested
// state. Status 2 means the arguments were refused, 1 that the picture could not be written.
int composer(int argc, char** argv) {
    if (argc < 2) return 2;
    const TrackerRoute* route = nullptr;
    for (const auto& candidate : kRoutes)
        if (std::string(argv[1]) == candidate.name) route = &candidate;
    if (!route) return 2;
    std::string state = "ready", png;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--state") state = argv[i + 1];
        else if (name == "--png") png = argv[i + 1];
        else return 2;
    }
    // The command word and tracker make two, and each option adds a name and a value, so a
    // complete line has an even count. With "github --state" the count is 3: the loop above never
    // runs, and the dangling name is refused here.
    if (argc % 2 != 0) return 2;

    fakecloud::FakeCloudService service;
    service.start();
    // The states differ only in what is set up here. "connect" adds nothing to the started
    // service, and any other unknown word is refused before a window is shown.
    if (state == "ready") {
        service.connectIntegration(route->provider);
    } else if (state == "empty") {
        service.script("GET", route->path, {.status = 200, .body = route->emptyBody});
    } else if (state == "failed") {
        // The refusal is scripted for this one path, so it arrives although the session below has
        // an hour left.
        service.script("GET", route->path, {.status = 401, .body = "{}"});
    } else if (state != "connect") {
        std::cerr << "sharing-demo: unknown state " << state << "\n";
        return 2;
    }
    const std::string endpoint = service.baseURL();
    const CloudAuthSession session{.token = "demo-token",
                                   .expiresAt = std::chrono::time_point_cast<Date::duration>(
                                       std::chrono::system_clock::now() + std::chrono::hours(1))};

    QWidget review;  // stands in for the review window the sheet opens over
    review.setAutoFillBackground(true);
    QPalette palette = review.palette();
    palette.setColor(QPalette::Window, ReviewTheme::windowBackground().darker(130));
    review.setPalette(palette);
    review.resize(900, 700);
    review.show();

    bool loaded = false;
    IssueComposerCallbacks callbacks;
    // The request runs on a pool worker, which gets its own copies of the tracker, endpoint and
    // session. The reply function is copied into the continuation because this call's parameter is
    // gone by the time the answer arrives.
    callbacks.load = [&](std::function<void(IssueDestinationsReply)> reply) {
        WorkerPool::shared().runThen(
            qApp, [tracker = route->tracker, endpoint, session] {
                return loadIssueDestinations(tracker, CloudClient(), endpoint, session);
            },
            [reply, &loaded](Outcome<IssueDestinationsReply> outcome) {
                // Set before the outcome is unwrapped, so the picture loop below stops waiting
                // whether the list arrived or the request was refused.
                loaded = true;
                reply(outcome.get());
            });
    };
    callbacks.onConnect = [] { std::cout << "connect\n"; };
    callbacks.onGenerate = [](std::function<void(GeneratedIssueReply)> reply) {
        std::cout << "generate\n";
        reply({.error = QStringLiteral("Generating needs the post-capture workflow.")});
    };
    callbacks.onPublish = [](IssuePublishRequest request, std::function<void(PublishedIssueReply)> reply) {
        std::cout << "publish to " << request.destination << ": " << request.title.toStdString() << "\n";
        reply({});
    };
    QPointer sheet = IssueComposer::present(route->tracker, &review, QStringLiteral("Saving a capture freezes the editor"),
                                            QStringLiteral("## Steps\n1. Record the display\n2. Press Save\n"),
                                            std::move(callbacks));
    QObject::connect(sheet, &QDialog::finished, qApp, &QApplication::quit);
    if (png.empty()) return QApplication::exec();
    // Waits at most 20 seconds for the list. Running out of time is not an error: the status and
    // picture then show the sheet as it stands.
    QElapsedTimer clock;
    clock.start();
    while (!loaded && clock.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    // The reply has only just reached the sheet, so a few more passes let the posted layout and
    // paint events run before the grab.
    for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::cout << "status: " << sheet->statusText().toStdString() << "\n";
    for (int i = 0; i < sheet->destinationPopup()->count(); ++i)
        std::cout << "item: " << sheet->destinationPopup()->itemText(i).toStdString() << "\n";
    if (!sheet->grab().save(QString::fromStdString(png), "PNG")) return 1;
    std::cout << "picture: " << png << "\n";
    return 0;
}

// The usage text repeats the trackers and states that the handler compares by hand, so a change to
// either belongs in both places.
const SharingDemoRegistrar composerCommand{
    {"composer", "github|jira|linear [--state ready|connect|empty|failed] [--png OUT]", composer}};

} // namespace

} // namespace brimlark::sharingdemo
