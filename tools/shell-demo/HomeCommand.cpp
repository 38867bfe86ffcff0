// shell-demo home [--root DIR] [--tab home|library|settings] [--search TEXT] [--sign-in-pane]
//                 [--signed-in] [--png FILE] [--bench]
// Opens the home window on the recent captures as the application finds them (the capture index
// and the capture folders; with --root those of seed-library's DIR), on the tab asked for, with a
// search typed into the library, or with the sign-in pane over it. --signed-in opens it signed out
// and then hands it a made-up session, as a finished sign-in does (nothing is stored). --png waits until every
// thumbnail has loaded, saves a picture of the window and quits; otherwise the window stays until
// closed. The Settings tab shows the settings content on the same store. --bench opens the
// Captures tab in this fresh process and prints its timings: first paint, the thumbnails on
// screen with the longest main-thread stall until then, every thumbnail (the rest made in the
// background) with the longest main-thread stall meanwhile, a second showing (pictures kept), one
// search keystroke, the longest main-thread stall while scrolling top to bottom, and peak memory.
#include "HomeCommands.h"
#include "SettingsCommands.h"

#include "app/core/CaptureIndexStore.h"
#include "app/core/SettingsStore.h"
#include "app/core/UserFolders.h"
#include "app/core/WorkerPool.h"
#include "app/home/CaptureLibraryView.h"
#include "app/home/CaptureThumbnails.h"
#include "app/home/HomeControls.h"
#include "app/home/HomeWindow.h"
#include "app/home/SettingsController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <sys/resource.h>

#include <filesystem>
#include <iostream>
#include <optional>

namespace {

namespace fs = std::filesystem;
using brimlark::HomeTab;

std::vector<brimlark::Capture> recentCaptures(const std::optional<fs::path>& root) {
    const brimlark::UserFolders folders = brimlark::UserFolders::current();
    const auto store = root ? std::make_unique<brimlark::SettingsStore>(*root, folders)
                            : std::make_unique<brimlark::SettingsStore>(folders);
    const brimlark::CaptureIndexStore index(store->userDataFolder());
    auto captures = brimlark::CaptureIndexStore::merge(
        index.load(), brimlark::scanRecentCapturesFromDisk(store->settings(), folders.home, 500));
    // As many as the application keeps in its recents.
    if (captures.size() > 500) captures.resize(500);
    return captures;
}

// Runs the event loop until `done` holds or `limitMs` has passed.
// The thread sleeps in the event loop between events (woken at least every 2 ms to look
// again) instead of spinning: a spinning loop would take a whole core from the loaders it
// is timing, half the machine on two cores.
bool runUntil(const std::function<bool()>& done, int limitMs = 300000) {
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(2);
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool everyCardAnswered(QWidget* root) {
    return brimlark::ThumbnailStore::shared().idle() && root;
}

// Counts paint events of one widget tree.
class PaintWatch final : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return false;
    }
};

double msSince(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

// The longest the main thread went without serving a 5 ms timer: its longest stall.
class StallWatch final {
public:
    StallWatch() {
        QObject::connect(&ticks_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, msSince(clock_) - kTickMs);
            clock_.restart();
        });
    }
    void start() {
        longest_ = 0;
        clock_.start();
        ticks_.start(kTickMs);
    }
    double stop() {
        ticks_.stop();
        return std::max(0.0, longest_);
    }

private:
    static constexpr int kTickMs = 5;
    QTimer ticks_;
    QElapsedTimer clock_;
    double longest_ = 0;
};

// Every card on screen has its picture (or knows it has none).
bool visibleCardsAnswered(brimlark::CaptureLibraryView* view) {
    for (auto* card : view->findChildren<brimlark::LibraryCard*>()) {
        if (card->isVisible() && !card->visibleRegion().isEmpty() && card->thumbnail()->isWaiting()) return false;
    }
    return true;
}

int bench(brimlark::HomeWindow& window, const std::vector<brimlark::Capture>& captures) {
    QElapsedTimer timer;
    PaintWatch watch;
    StallWatch stalls;
    timer.start();
    window.selectTab(HomeTab::library);
    brimlark::CaptureLibraryView* view = window.captureLibrary();
    view->scrollArea()->viewport()->installEventFilter(&watch);
    window.show();
    runUntil([&] { return watch.painted; });
    const double firstPaint = msSince(timer);
    stalls.start();
    runUntil([&] { return visibleCardsAnswered(view); });
    const double visibleThumbnails = msSince(timer);
    // The first screen's stalls (its cards made, laid out and painted with their pictures) apart
    // from those while the rest is made in the background.
    const double firstScreenStall = stalls.stop();
    stalls.start();
    runUntil([&] { return brimlark::ThumbnailStore::shared().idle(); });
    const double everyThumbnail = msSince(timer);
    const double loadingStall = stalls.stop();

    window.selectTab(HomeTab::home);
    QCoreApplication::processEvents();
    watch.painted = false;
    timer.restart();
    window.selectTab(HomeTab::library);
    runUntil([&] { return watch.painted && brimlark::ThumbnailStore::shared().idle(); });
    const double secondShowing = msSince(timer);

    watch.painted = false;
    timer.restart();
    view->searchField()->setText("d");
    runUntil([&] { return watch.painted; });
    const double keystroke = msSince(timer);
    view->searchField()->setText("");
    runUntil([&] { return brimlark::ThumbnailStore::shared().idle(); });
    QCoreApplication::processEvents();

    // Scrolling a page at a time, each step painted before the next: the longest step is the
    // longest the main thread was busy.
    QScrollBar* bar = view->scrollArea()->verticalScrollBar();
    const int step = std::max(1, view->scrollArea()->viewport()->height() / 3);
    double longest = 0;
    int steps = 0;
    for (int value = 0; value <= bar->maximum(); value += step, ++steps) {
        timer.restart();
        bar->setValue(value);
        view->scrollArea()->viewport()->repaint();
        QCoreApplication::processEvents();
        longest = std::max(longest, msSince(timer));
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::cout << "captures " << captures.size() << "\n"
              << "first_paint_ms " << firstPaint << "\n"
              << "visible_thumbnails_ms " << visibleThumbnails << "\n"
              << "longest_stall_until_visible_ms " << firstScreenStall << "\n"
              << "every_thumbnail_ms " << everyThumbnail << "\n"
              << "longest_stall_while_loading_ms " << loadingStall << "\n"
              << "second_showing_ms " << secondShowing << "\n"
              << "search_keystroke_ms " << keystroke << "\n"
              << "scroll_steps " << steps << "\n"
              << "longest_scroll_stall_ms " << longest << "\n"
              << "thumbnail_cache_mib " << double(brimlark::ThumbnailStore::shared().bytesHeld()) / (1 << 20) << "\n"
              << "peak_rss_mib " << double(usage.ru_maxrss) / 1024 << "\n";
    return 0;
}

} // namespace

int homeCommand(const QStringList& arguments) {
    std::optional<fs::path> root;
    HomeTab tab = HomeTab::home;
    std::optional<QString> search, png;
    bool signInPane = false, signedIn = false, benchmark = false;
    for (int i = 2; i < arguments.size(); ++i) {
        const bool hasValue = i + 1 < arguments.size();
        bool ok = true;
        if (arguments[i] == "--root" && hasValue) {
            root = fs::absolute(arguments[++i].toStdString());
        } else if (arguments[i] == "--tab" && hasValue) {
            const QString name = arguments[++i];
            if (name == "home") tab = HomeTab::home;
            else if (name == "library") tab = HomeTab::library;
            else if (name == "settings") tab = HomeTab::settings;
            else ok = false;
        } else if (arguments[i] == "--search" && hasValue) {
            search = arguments[++i];
        } else if (arguments[i] == "--png" && hasValue) {
            png = arguments[++i];
        } else if (arguments[i] == "--sign-in-pane") {
            signInPane = true;
        } else if (arguments[i] == "--signed-in") {
            signedIn = true;
        } else if (arguments[i] == "--bench") {
            benchmark = true;
        } else if (arguments[i] == "--open-first") {
            return homeOpenFirstCommand(arguments);
        } else {
            ok = false;
        }
        if (!ok) {
            std::cerr << "usage: shell-demo home [--root DIR] [--tab home|library|settings] [--search TEXT] "
                         "[--sign-in-pane] [--signed-in] [--png FILE] [--bench]\n";
            return 2;
        }
    }
    const auto captures = recentCaptures(root);
    if (benchmark) {
        brimlark::HomeWindow window;
        window.setRecentCaptures(captures);
        return bench(window, captures);
    }
    brimlark::HomeWindow& window = brimlark::HomeWindow::showShared();
    // The Settings tab shows the settings content as the application hands it over.
    std::unique_ptr<DemoSettings> settings;
    window.callbacks.settingsContentProvider = [&] {
        if (!settings) settings = std::make_unique<DemoSettings>(root);
        settings->controller().refreshFromSettings();
        settings->controller().reloadRecent(captures);
        return settings->controller().content();
    };
    window.setRecentCaptures(captures);
    window.selectTab(tab);
    if (search) {
        if (tab != HomeTab::library) window.selectTab(HomeTab::library);
        window.captureLibrary()->searchField()->setText(*search);
    }
    if (signInPane) window.showSignInPane();
    if (signedIn) {
        brimlark::CloudAuthSession session;
        session.email = "avery.demo@example.org";
        session.displayName = "Avery";
        session.provider = brimlark::CloudAuthProvider::google;
        window.setAuthSession(session);
    }
    if (!png) return QApplication::exec();
    runUntil([&] { return everyCardAnswered(&window); });
    settleQueries();
    if (!window.grab().save(*png)) {
        std::cerr << "cannot write " << png->toStdString() << "\n";
        return 1;
    }
    std::cout << png->toStdString() << "\n";
    return 0;
}
