// sharing-demo share-sheet: the share-recording sheet over a stand-in review window, against the
// fake cloud service run in this process with the real client. It walks the destinations, the
// Linear connect pane, the Slack pane (with "general" chosen and the attachments ticked) and the
// post to the confirmation, which closes by itself; it prints every callback and the composed
// message, and with --png-dir writes destinations.png, connect.png, slack.png, confirmation.png.

#include "ShareSheetCloudCallbacks.h"
#include "SharingDemoCommands.h"

#include "app/controls/ReviewTheme.h"
#include "app/sharing/ShareRecordingSheet.h"
#include "tools/fake-cloud/FakeCloudService.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>

#include <chrono>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>

namespace brimlark::sharingdemo {

namespace {

// Held for one whole line, so that lines printed from different threads do not run into each
// other.
std::mutex printing;

void say(const std::string& line) {
    const std::lock_guard lock(printing);
    std::cout << line << std::endl;
}

// Returns the exit status, so that run can report and leave in one statement.
int fail(const std::string& message) {
    std::cerr << "sharing-demo share-sheet: " << message << std::endl;
    return 1;
}

// Runs the event loop until `done` holds or 15 s passed; whether it held.
template <class Done>
bool settleUntil(Done done) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock and before any event is handled: one that already
    // holds returns true without turning the event loop.
    while (!done()) {
        if (timer.elapsed() > 15'000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A left click at `point` of `widget`, as the pointer makes it.
void click(QWidget* widget, QPoint point) {
    // Qt wants the position both within the widget and on the screen. sendEvent delivers at once,
    // so the effects of the handlers are there when click returns.
    const QPointF local(point), global(widget->mapToGlobal(point));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // The last button argument is what is still held down after the event: the left button for the
    // press, none for the release.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

void click(QWidget* widget) { click(widget, widget->rect().center()); }

struct Options {
    std::vector<std::string> connected;
    std::string visibility = "unlisted";
    std::vector<ShareAttachment> attachments;
    QString pngDir;
};

// Each flag takes exactly one value, so a flag at the end of the line, like an unknown one, gives
// no options and run prints the usage. Counting starts at 1 because argv[0] is the command's name.
std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int index = 1; index < argc; ++index) {
        const std::string flag = argv[index];
        if (index + 1 >= argc) return std::nullopt;
        const std::string value = argv[++index];
        if (flag == "--connected") {
            // Empty entries are dropped: "slack,,jira" connects slack and jira.
            std::stringstream list(value);
            for (std::string provider; std::getline(list, provider, ',');)
                if (!provider.empty()) options.connected.push_back(provider);
        } else if (flag == "--visibility") {
            options.visibility = value;
        } else if (flag == "--attach") {
            // Split at the first equals sign, so the text may hold more of them: "Notes=a=b" gives
            // the label "Notes" and the text "a=b".
            const auto equals = value.find('=');
            if (equals == std::string::npos) return std::nullopt;
            options.attachments.push_back({value.substr(0, equals), value.substr(equals + 1)});
        } else if (flag == "--png-dir") {
            options.pngDir = QString::fromStdString(value);
        } else {
            return std::nullopt;
        }
    }
    return options;
}

SharePillButton* pillTitled(const QWidget* pane, const QString& title) {
    for (SharePillButton* button : pane->findChildren<SharePillButton*>())
        if (button->title() == title) return button;
    return nullptr;
}

// The back button is known by its symbol; the first match in the pane's widget tree is taken, or
// null when there is none.
CircularIconButton* backButton(const QWidget* pane) {
    for (CircularIconButton* button : pane->findChildren<CircularIconButton*>())
        if (button->symbol() == "chevron.left") return button;
    return nullptr;
}

// Drives the sheet with made-up clicks and reads its model to see whether they took effect. The
// steps build on one another, so the first one that does not hold ends the run with status 1.
int run(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) return fail("usage: share-sheet " + sharingDemoCommands().at("share-sheet").usage);
    if (!options->pngDir.isEmpty() && !QDir().mkpath(options->pngDir))
        return fail("cannot make " + options->pngDir.toStdString());

    fakecloud::FakeCloudService service;
    service.setLog([](const std::string& line) { say("    fake-cloud: " + line); });
    service.start();
    // Connected before the sheet is presented, so that its status request already finds these
    // providers.
    for (const auto& provider : options->connected) service.connectIntegration(provider);

    Capture capture;
    capture.fileName = "Brimlark Recording.mp4";
    capture.shareVisibility = options->visibility;
    capture.shareUrl = service.baseURL() + "/v/demo1234";
    const ShareSheetCloud cloud{service.baseURL(),
                                {.token = "sharing-demo",
                                 .userId = "demo",
                                 .accountKey = "demo",
                                 .email = "demo@brimlark.test",
                                 .displayName = "Demo",
                                 .provider = CloudAuthProvider::github,
                                 .expiresAt = std::chrono::time_point_cast<Date::duration>(
                                     std::chrono::system_clock::now() + std::chrono::hours(1))},
                                capture.shareUrl,
                                capture.fileName};

    // The review window the sheet hangs from.
    QWidget reviewWindow;
    reviewWindow.setWindowTitle(QStringLiteral("Brimlark Recording"));
    reviewWindow.resize(900, 720);
    QPalette palette = reviewWindow.palette();
    palette.setColor(QPalette::Window, ReviewTheme::sidebarBackground());
    reviewWindow.setPalette(palette);
    reviewWindow.setAutoFillBackground(true);
    reviewWindow.show();

    // A QPointer turns null when the sheet is destroyed, which is how the end of the walk notices
    // the closing. The model is reached through the sheet, so its last use comes before that wait.
    QPointer<ShareRecordingSheet> sheet = ShareRecordingSheet::present(
        &reviewWindow, capture, std::nullopt, options->attachments,
        cloudShareCallbacks(cloud, [](const std::string& line) { say(line); }));
    ShareSheetModel& model = sheet->model();
    // A pane counts as settled once it is fully opaque; a sheet that is gone has nothing left to
    // wait for.
    const auto settled = [&] { return !sheet || sheet->paneOpacity() >= 1.0; };
    const auto save = [&](const char* name) {
        settleUntil(settled);
        QApplication::processEvents();
        // Without a picture folder this counts as success, so the same walk runs with or without
        // pictures.
        if (options->pngDir.isEmpty() || !sheet) return true;
        const QString path = QDir(options->pngDir).filePath(QString::fromLatin1(name));
        const bool saved = sheet->grab().save(path);
        say(std::string(saved ? "wrote " : "could not write ") + path.toStdString());
        return saved;
    };

    if (!settleUntil([&] { return !model.isLoadingStatus(); })) return fail("the status never came");
    if (!save("destinations.png")) return 1;

    // The Linear connect pane, reached as a user reaches it.
    if (DestinationTile* linear = sheet->tile(ShareDestination::linear); linear && linear->connectButton())
        click(linear->connectButton());
    else
        model.connectDestination(ShareDestination::linear);
    // A tile without a connect button, or no tile at all, makes the code above ask the model
    // directly; the same pane is expected either way.
    if (model.pane() != SharePane::connect(ShareDestination::linear)) return fail("no Linear connect pane");
    if (!save("connect.png")) return 1;
    // Back to the destinations, where the Slack tile is clicked next.
    click(backButton(sheet->paneView()));

    click(sheet->tile(ShareDestination::slack));
    if (model.pane().kind != SharePaneKind::slackChannel)
        return fail("Slack is not connected: the sheet shows its connect pane (pass --connected slack)");
    if (!settleUntil([&] { return !model.isLoadingChannels(); })) return fail("the channels never came");
    const auto& channels = model.slackChannels();
    // These are indices into slackChannels, while a row is a position in this filtered list. With
    // {0, 2, 5} shown, channel 2 sits in row 1, and that row is clicked.
    const auto shown = model.filteredChannels();
    for (std::size_t row = 0; row < shown.size(); ++row) {
        if (channels[shown[row]].name != "general") continue;
        click(sheet->channelList(), sheet->channelList()->rowRect(static_cast<int>(row)).center());
    }
    if (!model.selectedChannel()) return fail("no channel \"general\"");
    // attachmentBox ends the loop by giving null for the first index without a box.
    for (int index = 0; QCheckBox* box = sheet->attachmentBox(index); ++index) box->setChecked(true);
    if (!save("slack.png")) return 1;

    say("composed message:\n" + model.composedSlackMessage());
    click(sheet->shareButton());
    // The post runs on a worker, so the event loop has to turn for its result to arrive. The wait
    // relies on the click having already marked the model as sharing.
    if (!settleUntil([&] { return !model.isSharingToSlack(); })) return fail("the post never finished");
    if (model.pane().kind != SharePaneKind::confirmation) return fail("the post did not succeed");
    if (!save("confirmation.png")) return 1;
    click(pillTitled(sheet->paneView(), QStringLiteral("View in Slack")));

    // The confirmation closes the sheet by itself; onCancel follows.
    if (!settleUntil([&] { return sheet.isNull(); })) return fail("the confirmation did not close the sheet");
    // One more pass for what the closing left in the queue, before the service stops.
    QApplication::processEvents();
    service.stop();
    return 0;
}

// Constructed before main runs, which puts the command into the registry. That map is made on
// first use, so the order in which the files' statics are set up does not matter.
const SharingDemoRegistrar registrar({
    "share-sheet",
    "[--connected slack,jira,...] [--visibility public|unlisted|team|private] [--attach LABEL=TEXT]... "
    "[--png-dir DIR]",
    run,
});

} // namespace

} // namespace brimlark::sharingdemo
