// The home window offscreen: its first render and size limits, tab switching and re-rendering,
// recents arriving under the Captures tab and under the sign-in pane, the pane's open and close
// rules, the press rules of pills, tiles and links, the social menu, thumbnails that arrive late
// or never, and the card's hover border.
#include "app/home/CaptureLibraryView.h"
#include "app/home/HomeControls.h"
#include "app/home/HomeRules.h"
#include "app/home/HomeTheme.h"
#include "app/home/HomeWindow.h"
#include "app/home/ThumbnailDiskCache.h"

#include "app/composition/CompositionPlayer.h"
#include "app/controls/HUDPopover.h"
#include "app/controls/Theme.h"
#include "app/core/WorkerPool.h"
#include "platform/foundation/AtomicFile.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QCryptographicHash>
#include <QImageReader>
#include <QButtonGroup>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sys/stat.h>

namespace brimlark {
namespace {

using testing::TemporaryFolder;

// Takes the file name from the last part of the path, so the two cannot disagree. Nothing is read
// from the disk, and tests pass paths that do not exist as well as real files.
Capture captureAt(const std::string& path, std::int64_t createdSeconds, CaptureKind kind = CaptureKind::screenshot) {
    Capture made;
    made.kind = kind;
    made.path = path;
    made.fileName = std::filesystem::path(path).filename().string();
    made.createdAt = Date(std::chrono::seconds(createdSeconds));
    return made;
}

// Captures come newest first, each an hour older than the one before, so shot-0 is the newest and
// the highest number the oldest.
std::vector<Capture> library(int count, std::int64_t newest = 1'736'000'000) {
    std::vector<Capture> captures;
    for (int i = 0; i < count; ++i) {
        captures.push_back(captureAt("/nonexistent/shot-" + std::to_string(i) + ".png", newest - i * 3600));
    }
    return captures;
}

// Runs the main thread's queue until `done` holds (worker results come back through it).
bool settle(const std::function<bool()>& done, int milliseconds = 20000) {
    QElapsedTimer timer;
    timer.start();
    // The condition is checked before the clock, so one that already holds returns at once without
    // handling any events.
    while (!done()) {
        // Gives up with false rather than looping for ever, so the ASSERT around the call can
        // report which wait failed.
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The order matters: first the workers finish, then the results they posted are delivered, and
// last the widgets those results replaced are deleted. Deferred deletions are sent by hand because
// processEvents alone does not carry them out when no event loop is running.
void drainWork() {
    WorkerPool::shared().waitForDone();
    WorkerPool::background().waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

template <class T>
std::vector<T*> visible(QWidget* root) {
    std::vector<T*> found;
    for (T* widget : root->findChildren<T*>()) {
        // isVisibleTo asks whether the widget would show if the root did, so this also works for
        // windows that a test never shows.
        if (widget->isVisibleTo(root)) found.push_back(widget);
    }
    return found;
}

// Compares whole texts, so a greeting with a name added does not pass for the plain one.
bool showsText(QWidget* root, const QString& text) {
    for (QLabel* label : visible<QLabel>(root)) {
        if (label->text() == text) return true;
    }
    return false;
}

CloudAuthSession session(const std::string& email, const std::string& name = "") {
    CloudAuthSession made;
    made.email = email;
    made.displayName = name;
    return made;
}

TEST(HomeWindow, FirstRenderSizesAndSidebar) {
    HomeWindow window;
    // The greeting is made when the tab is rendered, so the clock is replaced before the tab is
    // selected.
    window.clock = [] { return QDateTime(QDate(2025, 1, 4), QTime(9, 0)); };
    window.selectTab(HomeTab::home);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    EXPECT_EQ(window.minimumSize(), QSize(900, 620));
    // Asks for less than the minimum; the window must stop at 900 × 620 instead of following.
    window.resize(400, 300);
    EXPECT_GE(window.width(), 900);
    EXPECT_GE(window.height(), 620);
    window.resize(1040, 720);
    QCoreApplication::processEvents();
    const QWidget* sidebar = window.splitter()->widget(0);
    EXPECT_EQ(sidebar->width(), 220);
    EXPECT_EQ(sidebar->minimumWidth(), 200);
    EXPECT_EQ(sidebar->maximumWidth(), 260);

    EXPECT_EQ(window.selectedTab(), HomeTab::home);
    EXPECT_TRUE(window.sidebarRows()[0]->isSelected());
    EXPECT_EQ(window.sidebarRows()[0]->accessibleValue(), "Selected");
    EXPECT_TRUE(showsText(window.currentTabView(), "Good morning"));
    EXPECT_TRUE(showsText(window.currentTabView(), "Your screenshots and recordings will appear here."));
    EXPECT_EQ(window.avatarTile()->title(), "Sign in");
    // The window paints dark whatever the desktop's theme.
    const QImage picture = window.grab().toImage();
    // One point lies to the right of the 220 wide sidebar and the next inside it, so both halves
    // must be dark: below 40 on a scale of 0 to 255.
    EXPECT_LT(qGray(picture.pixel(600, 700)), 40);
    EXPECT_LT(qGray(picture.pixel(100, 400)), 40);
}

// The start-recording card casts its shadow on the home tab: the page just under it is darker with
// the shadow than without.
TEST(HomeWindow, TheStartRecordingCardCastsAShadow) {
    HomeWindow window;
    window.selectTab(HomeTab::home);
    window.resize(1040, 720);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    const auto cards = window.currentTabView()->findChildren<StartRecordingCard*>();
    ASSERT_EQ(cards.size(), 1);
    StartRecordingCard* card = cards.front();
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(card->graphicsEffect());
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->offset(), QPointF(0, 6));
    // The effect's opacity is the product of two factors, 0.4 × 0.35 = 0.14.
    EXPECT_NEAR(shadow->color().alphaF(), 0.4 * 0.35, 0.01);

    // A band 200 wide and 8 high just under the card's middle.
    const QPoint under = card->mapTo(&window, QPoint(card->width() / 2 - 100, card->height() + 2));
    // Adds up the grey of 1600 pixels, at most 1600 × 255 = 408,000, which fits an int with ease.
    // A sum over a band is steadier than one pixel, where the shadow's soft edge may barely show.
    const auto brightness = [&] {
        const QImage picture = window.grab().toImage();
        int sum = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 200; ++x) sum += qGray(picture.pixel(under + QPoint(x, y)));
        return sum;
    };
    // Measured before the effect is switched off. The second picture is of the same window with
    // nothing else changed, so the difference is the shadow's.
    const int shaded = brightness();
    shadow->setEnabled(false);
    EXPECT_LT(shaded, brightness());
}

TEST(HomeWindow, GreetingFollowsTheHourAndTheSession) {
    HomeWindow window;
    struct Case {
        QTime time;
        const char* text;
    };
    // Each pair of times sits one minute apart on either side of a change, at 12:00 and at 18:00.
    for (const Case& c : {Case{QTime(11, 59), "Good morning"}, Case{QTime(12, 0), "Good afternoon"},
                          Case{QTime(17, 59), "Good afternoon"}, Case{QTime(18, 0), "Good evening"}}) {
        window.clock = [time = c.time] { return QDateTime(QDate(2025, 1, 4), time); };
        // Changing the clock does not redraw anything by itself; selecting the tab again renders
        // it with the new hour.
        window.selectTab(HomeTab::home);
        EXPECT_TRUE(showsText(window.currentTabView(), c.text)) << c.text;
    }
    // The blank display name counts as none, so the greeting uses the part before the @ of the
    // trimmed address. It is still evening because the clock of the loop's last case, 18:00, stays
    // in place.
    window.setAuthSession(session("  dana@example.com ", " "));
    EXPECT_EQ(window.greetingText(), "Good evening, dana");
    EXPECT_EQ(window.avatarTile()->title(), "dana@example.com");
    window.setAuthSession(std::nullopt);
    EXPECT_EQ(window.greetingText(), "Good evening");
}

TEST(HomeWindow, SelectingTheSameTabRendersItAgain) {
    HomeWindow window;
    const int before = window.renderCount();
    QWidget* first = window.currentTabView();
    QTest::mouseClick(window.sidebarRows()[0], Qt::LeftButton);
    // A full click, press and release, must cause exactly one render.
    EXPECT_EQ(window.renderCount(), before + 1);
    EXPECT_NE(window.currentTabView(), first);

    // The library view is the one view kept across renders.
    window.selectTab(HomeTab::library);
    CaptureLibraryView* libraryView = window.captureLibrary();
    window.selectTab(HomeTab::settings);
    EXPECT_NE(window.currentTabView()->objectName(), "");
    window.selectTab(HomeTab::library);
    // The view must be the same object after a visit to Settings, since the search text, the
    // filter and the scroll position live in it.
    EXPECT_EQ(window.captureLibrary(), libraryView);
    EXPECT_EQ(window.currentTabView(), libraryView);
}

TEST(HomeWindow, RecentListAndViewAllLinks) {
    HomeWindow window;
    int shownLibrary = 0;
    std::vector<std::string> opened;
    window.callbacks.onShowLibrary = [&] {
        // Checked inside the callback, because afterwards the tab would have switched whichever
        // came first.
        EXPECT_EQ(window.selectedTab(), HomeTab::library);  // the tab switches first
        ++shownLibrary;
    };
    window.callbacks.onOpenCapture = [&](const Capture& c) { opened.push_back(c.fileName); };
    window.setRecentCaptures(library(7));
    auto rows = visible<RecentRecordingRow>(window.currentTabView());
    // Seven captures give six rows; the seventh is counted only in the link's title.
    ASSERT_EQ(rows.size(), 6u);
    QTest::mousePress(rows[1], Qt::LeftButton);  // a row acts on the press
    EXPECT_EQ(opened, std::vector<std::string>{"shot-1.png"});
    auto* counted = window.currentTabView()->findChild<LinkButton*>("countedViewAll");
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->title(), "View all (7)");
    QTest::mousePress(counted, Qt::LeftButton);  // links act on the press
    EXPECT_EQ(shownLibrary, 1);
    EXPECT_EQ(window.selectedTab(), HomeTab::library);

    window.selectTab(HomeTab::home);
    // With six captures the list shows them all, so the counted link has to disappear again.
    window.setRecentCaptures(library(6));
    EXPECT_FALSE(window.currentTabView()->findChild<LinkButton*>("countedViewAll"));
}

TEST(HomeWindow, RecentsUnderTheCapturesTabKeepSearchFilterAndScroll) {
    HomeWindow window;
    window.resize(1040, 720);
    window.show();
    window.setRecentCaptures(library(60));
    window.selectTab(HomeTab::library);
    CaptureLibraryView* view = window.captureLibrary();
    QCoreApplication::processEvents();
    view->searchField()->setText("shot");
    view->filterGroup()->button(1)->click();
    QCoreApplication::processEvents();
    QScrollBar* bar = view->scrollArea()->verticalScrollBar();
    // The scroll bar needs a range beyond 400; otherwise setValue would be clamped and the later
    // comparison with 400 would fail for the wrong reason.
    ASSERT_GT(bar->maximum(), 400);
    bar->setValue(400);

    auto more = library(60);
    // A hundred seconds newer than the rest, so it belongs at the top, above the place scrolled
    // to. Its name contains "shot" too, so it passes the search and the count goes to 61.
    more.insert(more.begin(), captureAt("/nonexistent/shot-new.png", 1'736'000'100));
    window.setRecentCaptures(more);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.captureLibrary(), view);
    EXPECT_EQ(view->searchField()->text(), "shot");
    EXPECT_EQ(view->query().filter, LibraryFilter::images);
    EXPECT_EQ(bar->value(), 400);
    EXPECT_EQ(view->countLabel()->text(), "61 captures");

    // The user's own typing goes back to the top.
    view->searchField()->setText("shot-1");
    // Unlike the arrival of a new capture, a changed search gives a different list, in which the
    // old position means nothing.
    EXPECT_EQ(bar->value(), 0);
    view->searchField()->setText("nothing like it");
    EXPECT_EQ(view->countLabel()->text(), "0 of 61 captures");
    ASSERT_TRUE(view->emptyState());
    EXPECT_EQ(view->emptyState()->first, "No matching captures");
}

TEST(HomeWindow, LibrarySectionsAndSort) {
    CaptureLibraryView view;
    view.resize(800, 600);
    // The section titles depend on today's date, so the clock is fixed before the first rebuild.
    view.now = [] { return Date(std::chrono::seconds(1'736'000'000)); };
    view.rebuildResults(true);
    EXPECT_EQ(view.countLabel()->text(), "0 captures");
    // Its digits are all one width, in the proportional face of the header beside it.
    EXPECT_FALSE(QFontInfo(view.countLabel()->font()).fixedPitch());
    ASSERT_TRUE(view.emptyState());
    EXPECT_EQ(view.emptyState()->second, "Take a screenshot or start a recording from Home.");

    view.captures = library(1);
    view.rebuildResults(false);
    EXPECT_EQ(view.countLabel()->text(), "1 captures");
    view.captures = library(30);  // 30 hours back: two days
    view.rebuildResults(false);
    EXPECT_EQ(view.sectionTitles().size(), 2u);
    EXPECT_EQ(view.sectionTitles().front(), "Today");
    view.sortChoice()->setCurrentIndex(2);
    // Sorted by name, neighbouring cards can be from different days, so one section takes the
    // place of the day headings.
    EXPECT_EQ(view.sectionTitles(), std::vector<QString>{"By name"});
    view.sortChoice()->setCurrentIndex(1);
    // Oldest first reverses the sections as well, which puts today's at the end.
    EXPECT_EQ(view.sectionTitles().back(), "Today");

    // A clicked card opens once; without a host callback nothing happens.
    std::vector<std::string> opened;
    auto cards = view.findChildren<LibraryCard*>();
    ASSERT_FALSE(cards.isEmpty());
    // This press comes before onOpen is set and must be harmless. The same card then opens on the
    // second press, so the callback has to be looked up when a card is pressed, not when it is
    // made.
    QTest::mousePress(cards.front(), Qt::LeftButton);
    view.onOpen = [&](const Capture& c) { opened.push_back(c.path); };
    QTest::mousePress(cards.front(), Qt::LeftButton);
    EXPECT_EQ(opened.size(), 1u);
}

TEST(HomeWindow, LibraryMakesCardsOnlyForWhatIsOnScreen) {
    CaptureLibraryView view;
    view.resize(1040, 720);
    view.show();
    view.captures = library(500);
    view.rebuildResults(true);
    QCoreApplication::processEvents();
    const auto cardNames = [&] {
        std::set<std::string> names;
        for (auto* card : view.findChildren<LibraryCard*>()) {
            // Cards scrolled out of sight can linger until their deletion is handled, so hidden
            // ones are left out here.
            if (card->isVisible()) names.insert(card->capture().fileName);
        }
        return names;
    };
    // A screen shows three rows of three or four cards; half a screen more each way is made.
    const std::size_t bound = 40;
    auto names = cardNames();
    EXPECT_GT(names.size(), 0u);
    EXPECT_LE(names.size(), bound);
    EXPECT_TRUE(names.contains("shot-0.png"));
    EXPECT_EQ(view.countLabel()->text(), "500 captures");

    QScrollBar* bar = view.scrollArea()->verticalScrollBar();
    // Jumps from one end to the other, so none of the first cards can be reused in place: shot-499
    // must be there and shot-0 gone.
    bar->setValue(bar->maximum());
    // Runs the pending deletions, so that the last check of this test counts the cards that still
    // exist, hidden ones included.
    drainWork();
    names = cardNames();
    EXPECT_LE(names.size(), bound);
    EXPECT_TRUE(names.contains("shot-499.png"));
    EXPECT_FALSE(names.contains("shot-0.png"));
    EXPECT_LE(std::size_t(view.findChildren<LibraryCard*>().size()), bound);  // the old ones are gone
}

TEST(HomeWindow, SignInPaneOpensAndCloses) {
    HomeWindow window;
    int accountSettings = 0, apple = 0;
    window.callbacks.onOpenAccountSettings = [&] { ++accountSettings; };
    window.callbacks.onSignInWithApple = [&] { ++apple; };
    window.selectTab(HomeTab::library);
    window.setRecentCaptures(library(3));

    QTest::mousePress(window.avatarTile(), Qt::LeftButton);
    ASSERT_TRUE(window.isShowingSignIn());
    EXPECT_EQ(window.currentTabView()->objectName(), "signInPane");
    // The pane covers the Captures tab without changing the selection, so that row stays marked
    // and closing the pane has a tab to return to.
    EXPECT_TRUE(window.sidebarRows()[1]->isSelected());
    // Recents arriving under the pane update the hidden library only.
    window.setRecentCaptures(library(5));
    EXPECT_TRUE(window.isShowingSignIn());
    EXPECT_EQ(window.captureLibrary()->countLabel()->text(), "5 captures");

    auto providers = window.currentTabView()->findChildren<SignInProviderButton*>();
    ASSERT_EQ(providers.size(), 2u);
    QTest::mousePress(providers[0], Qt::LeftButton);
    // Each press calls the host again and leaves the pane open: a press only asks for a sign-in,
    // and it is the arrival of a session that closes the pane.
    QTest::mousePress(providers[0], Qt::LeftButton);
    EXPECT_EQ(apple, 2);
    EXPECT_TRUE(window.isShowingSignIn());
    // Each provider's button carries its mark.
    for (SignInProviderButton* provider : providers) EXPECT_FALSE(provider->glyph().isNull());

    // Opens the pane anew, closes it with the named button and expects the very library view from
    // before. The ASSERTs leave this lambda only, so the test goes on to the next button after a
    // failure.
    const auto closeWith = [&](const char* name) {
        window.showSignInPane();
        ASSERT_TRUE(window.isShowingSignIn());
        auto* button = window.currentTabView()->findChild<QAbstractButton*>(name);
        ASSERT_TRUE(button) << name;
        button->click();
        EXPECT_FALSE(window.isShowingSignIn()) << name;
        EXPECT_EQ(window.currentTabView(), window.captureLibrary()) << name;
    };
    closeWith("signInClose");
    closeWith("maybeLater");
    window.showSignInPane();
    // Choosing a tab also closes the pane. It selects Home, which is why Home is the tab found
    // after the session arrives below.
    QTest::mousePress(window.sidebarRows()[0], Qt::LeftButton);
    EXPECT_FALSE(window.isShowingSignIn());

    // No session never opens it; a session closes it.
    window.setAuthSession(std::nullopt);
    EXPECT_FALSE(window.isShowingSignIn());
    window.showSignInPane();
    window.setAuthSession(session("eve@example.com"));
    EXPECT_FALSE(window.isShowingSignIn());
    EXPECT_EQ(window.selectedTab(), HomeTab::home);

    // Signed in, the tile opens the account settings, and asking for the pane shows Settings.
    QTest::mousePress(window.avatarTile(), Qt::LeftButton);
    EXPECT_EQ(accountSettings, 1);
    EXPECT_FALSE(window.isShowingSignIn());
    // There is nothing to sign in to with a session in place, so the request leads to Settings
    // instead of opening the pane.
    window.showSignInPane();
    EXPECT_FALSE(window.isShowingSignIn());
    EXPECT_EQ(window.selectedTab(), HomeTab::settings);
}

TEST(HomeWindow, SettingsTabHostsTheProvidersContentOrTheFallback) {
    HomeWindow window;
    int openSettings = 0;
    window.selectTab(HomeTab::settings);
    EXPECT_EQ(window.currentTabView()->objectName(), "settingsFallback");
    auto* pill = window.currentTabView()->findChild<PillButton*>();
    ASSERT_TRUE(pill);
    QTest::mouseClick(pill, Qt::LeftButton);  // unset: nothing happens
    window.callbacks.onOpenSettings = [&] { ++openSettings; };
    window.selectTab(HomeTab::settings);
    QTest::mouseClick(window.currentTabView()->findChild<PillButton*>(), Qt::LeftButton);
    EXPECT_EQ(openSettings, 1);

    QWidget content;  // owned elsewhere, as the settings window's content would be
    // The tab shows a widget that belongs to someone else. Here it sits on the stack, so a tab
    // that deleted it along with its own children would free memory that was not allocated on the
    // heap.
    window.callbacks.settingsContentProvider = [&] { return &content; };
    window.selectTab(HomeTab::settings);
    EXPECT_TRUE(window.currentTabView()->isAncestorOf(&content));
    window.selectTab(HomeTab::home);
    // Leaving the tab is not proof enough, because the old view may be deleted later; this runs
    // that deletion before the content is checked.
    drainWork();
    EXPECT_EQ(content.parent(), nullptr);  // handed back, not deleted
}

TEST(HomeWindow, ReleaseInsideActsAndDraggingOutCancels) {
    int pillClicks = 0, tileClicks = 0, linkClicks = 0;
    PillButton pill("Open settings…", "", [&] { ++pillClicks; });
    RecordingChoiceButton tile("Area", "Custom frame", "viewfinder", false, [&] { ++tileClicks; });
    for (QWidget* widget : {static_cast<QWidget*>(&pill), static_cast<QWidget*>(&tile)}) {
        widget->resize(200, 110);
        QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(20, 20));
        // The widgets are 200 wide, so x = 260 is outside. A press followed by a release there
        // must count as a change of mind.
        QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(260, 20));
    }
    EXPECT_EQ(pillClicks, 0);
    EXPECT_EQ(tileClicks, 0);
    EXPECT_FALSE(tile.isPressed());
    // After the cancelled press the tile must go back to its resting look, or it would seem stuck
    // down.
    EXPECT_EQ(tile.look().fill, choiceTileLook(false, false).fill);
    QTest::mousePress(&tile, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(tile.look().border, choiceTileLook(true, false).border);
    // The release is 10 pixels away from the press but still inside, so it counts as a click.
    QTest::mouseRelease(&tile, Qt::LeftButton, {}, QPoint(30, 30));
    QTest::mouseClick(&pill, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(pillClicks, 1);
    EXPECT_EQ(tileClicks, 1);

    LinkButton link("View all", [&] { ++linkClicks; });
    // No release follows: a link acts on the press itself, unlike the pill and the tile above.
    QTest::mousePress(&link, Qt::LeftButton);
    EXPECT_EQ(linkClicks, 1);
}

TEST(HomeWindow, SocialMenuFromTheKeyboard) {
    std::vector<HUDSourcePreset> started;
    StartRecordingCard card([&](HUDSourcePreset preset) {
        // The check sits inside the callback because the order is the point: whatever the preset
        // starts must not find the menu still open.
        EXPECT_EQ(HUDPopoverPresenter::current(), nullptr);  // the menu has closed first
        started.push_back(preset);
    });
    card.resize(760, 320);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    card.repaint();
    const auto& tiles = card.tiles();
    ASSERT_EQ(tiles.size(), 4u);
    // The chevron marks the tile that opens a menu; the first tile starts a recording directly and
    // has none.
    EXPECT_TRUE(tiles[3]->showsChevron());
    EXPECT_FALSE(tiles[0]->showsChevron());
    EXPECT_EQ(tiles[0]->width(), tiles[3]->width());

    tiles[3]->setFocus();
    // Opens the menu by keyboard, which needs the tile to hold the focus first.
    QTest::keyClick(tiles[3], Qt::Key_Space);
    QWidget* menu = HUDPopoverPresenter::current();
    ASSERT_TRUE(menu);
    HUDPopoverRowView* tiktok = nullptr;
    // The row is found by its title, so the pointer stays null and the ASSERT below stops the test
    // if the menu has no such entry.
    for (auto* row : menu->findChildren<HUDPopoverRowView*>()) {
        if (row->action().title == "TikTok 9:16") tiktok = row;
    }
    ASSERT_TRUE(tiktok);
    QTest::mousePress(tiktok, Qt::LeftButton);
    EXPECT_EQ(started, std::vector<HUDSourcePreset>{HUDSourcePreset::tiktok});
    EXPECT_EQ(HUDPopoverPresenter::current(), nullptr);

    // A tile without a menu passes its preset on straight away.
    QTest::mouseClick(tiles[1], Qt::LeftButton);
    EXPECT_EQ(started.back(), HUDSourcePreset::window);
}

TEST(HomeWindow, CardHoverBorder) {
    LibraryCard card(captureAt("/nonexistent/a.png", 1), nullptr);
    card.resize(240, 200);
    EXPECT_EQ(card.borderColor(), HomeTheme::cardBorder());
    EXPECT_DOUBLE_EQ(card.borderWidth(), 0.5);
    // The hover events are built and sent by hand, so the test does not depend on where a real
    // pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&card, &enter);
    EXPECT_EQ(card.borderColor(), withAlpha(HomeTheme::accentPurple(), 0.6));
    EXPECT_DOUBLE_EQ(card.borderWidth(), 1.0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&card, &leave);
    // The border must return to its resting colour, or cards the pointer has passed over would
    // stay lit.
    EXPECT_EQ(card.borderColor(), HomeTheme::cardBorder());

    RecentRecordingRow row(captureAt("/nonexistent/b.png", 1), nullptr);
    QApplication::sendEvent(&row, &enter);
    EXPECT_TRUE(row.isHovering());
}

TEST(HomeThumbnails, TheLatestConfigureWins) {
    TemporaryFolder folder;
    const auto wide = folder / "wide.mp4";
    const auto tall = folder / "tall.mp4";
    testing::makeTestMovie(wide, {.seconds = 2, .width = 320, .height = 180});
    testing::makeTestMovie(tall, {.seconds = 2, .width = 180, .height = 320});
    // A store of its own keeps other tests' loads out of the count below. It is declared before
    // the views that point to it, so it is destroyed after them.
    ThumbnailStore store({});
    ThumbnailView view(nullptr, &store);
    view.configure(captureAt(wide.string(), 1, CaptureKind::recording));
    // Follows without handling events in between, so the result for the first movie can arrive
    // only when the view already wants the second.
    view.configure(captureAt(tall.string(), 1, CaptureKind::recording));
    ASSERT_TRUE(settle([&] { return !view.picture().isNull(); }));
    // Lets a late result for the wide movie arrive as well. If the view accepted it, the picture
    // would now be wider than it is high.
    drainWork();
    EXPECT_GT(view.picture().height(), view.picture().width());
    EXPECT_EQ(view.pathBeingLoaded(), tall.string());

    // Asked again, the kept picture shows at once, without another load.
    const std::size_t loads = store.loadsStarted();
    ThumbnailView again(nullptr, &store);
    again.configure(captureAt(tall.string(), 1, CaptureKind::recording));
    EXPECT_FALSE(again.picture().isNull());
    // The same count as before shows that the second view was served from the kept picture and
    // started no load.
    EXPECT_EQ(store.loadsStarted(), loads);
}

TEST(HomeThumbnails, CardsOfMoviesShowLengthAndUprightPicture) {
    TemporaryFolder folder;
    const auto movie = folder / "Demo.mp4";
    const auto rotated = folder / "rotated.mp4";
    testing::makeTestMovie(movie, {.seconds = 2, .tones = {{440}}});
    // Copies the stream untouched and adds a note that it is turned by 90 degrees. The stored
    // frames stay wide, so the picture is upright only if that note is followed.
    testing::runFfmpeg({"-i", movie.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", rotated.string()});
    LibraryCard card(captureAt(movie.string(), 1, CaptureKind::recording), nullptr);
    LibraryCard turned(captureAt(rotated.string(), 1, CaptureKind::recording), nullptr);
    // Both cards load in the background, so the test waits for the slower of the two.
    ASSERT_TRUE(settle([&] {
        return !card.thumbnail()->picture().isNull() && !turned.thumbnail()->picture().isNull();
    }));
    EXPECT_TRUE(card.subtitle().endsWith(QStringLiteral(" \u00B7 0:02"))) << card.subtitle().toStdString();
    EXPECT_GT(card.thumbnail()->picture().width(), card.thumbnail()->picture().height());
    EXPECT_GT(turned.thumbnail()->picture().height(), turned.thumbnail()->picture().width());
}

// Writes a PNG whose header claims a picture of `width` x `height` (its data is cut short).
void writePngHeader(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height) {
    // Starts from a real 4 × 4 picture, so the signature and the layout of the chunks are genuine
    // and just the claimed size is altered.
    QImage small(4, 4, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "PNG");
    // The IHDR chunk starts at 8; its width and height at 16 and 20, its CRC at 29.
    const auto put = [&](int at, std::uint32_t value) {
        // PNG stores numbers with the highest byte first. 30000 is 0x7530, so the four bytes
        // written are 00 00 75 30.
        for (int i = 0; i < 4; ++i) bytes[at + i] = char((value >> (24 - 8 * i)) & 0xff);
    };
    put(16, width);
    put(20, height);
    put(29, std::uint32_t(qChecksum(QByteArrayView(bytes.constData() + 12, 17), Qt::ChecksumIso3309)) ^ 0);
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
}

TEST(HomeThumbnails, BadFilesKeepThePlaceholderAndNeverHang) {
    TemporaryFolder folder;
    const auto path = [&](const char* name) { return (folder / name).string(); };
    std::ofstream(path("empty.mp4")).close();
    std::ofstream(path("text.mp4")) << "not a movie at all";
    std::ofstream(path("text.png")) << "not a picture";
    testing::makeTestMovie(folder / "whole.mp4", {.seconds = 2});
    // Keeps the first third of a real movie, so the file begins properly and then stops.
    std::filesystem::resize_file(folder / "whole.mp4", std::filesystem::file_size(folder / "whole.mp4") / 3);
    std::filesystem::rename(folder / "whole.mp4", folder / "cut.mp4");
    // Opening a named pipe to read normally blocks until somebody writes, and nobody does here. A
    // loader that simply opened the path would hold its worker for good.
    ASSERT_EQ(::mkfifo(path("fifo.mp4").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(path("fifo.png").c_str(), 0600), 0);
    // At 4 bytes a pixel, a picture of 30000 × 30000 would need about 3.6 GB, so it has to be
    // turned down by its claimed size.
    writePngHeader(folder / "huge.png", 30000, 30000);

    struct Case {
        const char* name;
        CaptureKind kind;
    };
    const Case cases[] = {{"missing.mp4", CaptureKind::recording}, {"empty.mp4", CaptureKind::recording},
                          {"text.mp4", CaptureKind::recording},    {"cut.mp4", CaptureKind::recording},
                          {"fifo.mp4", CaptureKind::recording},    {"fifo.png", CaptureKind::screenshot},
                          {"text.png", CaptureKind::screenshot},   {"huge.png", CaptureKind::screenshot}};
    std::vector<std::unique_ptr<LibraryCard>> cards;
    for (const Case& c : cases) cards.push_back(std::make_unique<LibraryCard>(captureAt(path(c.name), 1, c.kind), nullptr));
    // This wait is the test for hanging: one stuck load keeps the store busy and the wait fails
    // after 20 seconds.
    ASSERT_TRUE(settle([] { return ThumbnailStore::shared().idle(); }));
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const auto& card = *cards[i];
        EXPECT_TRUE(card.thumbnail()->picture().isNull()) << cases[i].name;
        // The letter is the first of the file's name, raised: M for missing.mp4, F for both pipes.
        EXPECT_EQ(card.thumbnail()->placeholder(), QString(QChar(cases[i].name[0]).toUpper())) << cases[i].name;
        // The middle dot comes before a length, so its absence means that no length was made up
        // for a file that could not be read.
        EXPECT_FALSE(card.subtitle().contains(QChar(0xB7))) << cases[i].name;
    }
    EXPECT_TRUE(decodeScreenshotThumbnail(path("huge.png")).isNull());
}

// How many pixels of a card's picture (its top 140) are light: text or a letter on the dark placeholder.
int lightPixels(const QImage& card) {
    // Cuts off the text below the picture, whose light letters would otherwise be counted too.
    const QImage picture = card.copy(0, 0, card.width(), 140);
    int count = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) count += qGray(picture.pixel(x, y)) > 128 ? 1 : 0;
    return count;
}

// A recording the review window's player will not open says why on its card, in the player's own
// words; one that plays, and a file that is gone, keep the bare letter.
TEST(HomeThumbnails, ACardOfAMovieThePlayerRefusesSaysWhyInThePlayersWords) {
    TemporaryFolder folder;
    const auto movie = folder / "Take.mp4";
    testing::makeFlashMovie(movie, {});
    const auto matroska = folder / "Clip.mp4";  // the same movie in a container Brimlark does not read
    // The container is set by -f and not by the name, so this file ends in .mp4 and the refusal
    // has to come from its contents.
    testing::runFfmpeg({"-i", movie.string(), "-c", "copy", "-f", "matroska", matroska.string()});
    const auto text = folder / "Notes.mp4";
    std::ofstream(text) << "not a movie at all";

    struct Case {
        std::filesystem::path path;
        bool refused;
    };
    // The order is used again at the end: the first card is one with a reason and the last one has
    // the letter alone.
    const Case cases[] = {{matroska, true}, {text, true}, {movie, false}, {folder / "Gone.mp4", false}};
    std::vector<std::unique_ptr<LibraryCard>> cards;
    for (const Case& c : cases) {
        cards.push_back(std::make_unique<LibraryCard>(captureAt(c.path.string(), 1, CaptureKind::recording), nullptr));
        // Gives the cards equal sizes, so that their light pixels can be compared.
        cards.back()->resize(240, 200);
    }
    ASSERT_TRUE(settle([] { return ThumbnailStore::shared().idle(); }));
    for (std::size_t i = 0; i < cards.size(); ++i) {
        SCOPED_TRACE(cases[i].path.filename().string());
        const ThumbnailView& thumbnail = *cards[i]->thumbnail();
        // Covers two different cases: a movie that plays has nothing to explain, and for a missing
        // file the card gives no reason either.
        if (!cases[i].refused) {
            EXPECT_EQ(thumbnail.problem().toStdString(), "");
            continue;
        }
        // Opens the same file in the real player and takes the expected words from it, so card and
        // player cannot drift apart unnoticed. The error arrives later, hence the wait.
        CompositionPlayer player;
        player.replaceCurrentItem(PlayerItem::forFile(cases[i].path));
        ASSERT_TRUE(settle([&] { return !player.errorText().isEmpty(); }));
        EXPECT_EQ(thumbnail.problem().toStdString(), player.errorText().toStdString());
        EXPECT_EQ(cards[i]->accessibleDescription().toStdString(), player.errorText().toStdString());
        EXPECT_TRUE(thumbnail.picture().isNull());
        EXPECT_EQ(thumbnail.placeholder(), QString(QChar(cases[i].path.filename().string()[0])));
    }
    EXPECT_EQ(cards[0]->thumbnail()->problem().toStdString(), "Clip.mp4 is not a movie Brimlark can open.");
    // Drawn under the letter: far more light on the card's picture than the letter alone gives the
    // one that is gone.
    const int withReason = lightPixels(cards[0]->grab().toImage());
    const int letterAlone = lightPixels(cards[3]->grab().toImage());
    // A factor of two leaves room for the first letters of the names, C and G, which do not light
    // the same number of pixels.
    EXPECT_GT(withReason, 2 * letterAlone) << withReason << " against " << letterAlone;
}

std::int64_t modifiedSeconds(const std::filesystem::path& path) {
    // Gives whole seconds, the unit in which a cache entry notes its file's time. For a missing
    // file the check fails and the result is 0, since the structure starts out zeroed.
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mtim.tv_sec;
}

TEST(HomeThumbnails, DiskCacheEntriesAreNamedStampedReusedAndReplaced) {
    TemporaryFolder folder;
    // The space in the name is deliberate: it has to become %20 in the URI, and since the entry is
    // named by a hash of the URI, another spelling would give another file.
    const auto shot = folder / "shot one.png";
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(QString::fromStdString(shot.string())));
    const std::int64_t mtime = modifiedSeconds(shot);
    const ThumbnailDiskCache cache(folder / "cache" / "thumbnails" / "x-large");

    // The entry is named by the md5 of the file's URI and carries the URI and the modification time.
    const QByteArray uri = "file://" + QByteArray::fromStdString(folder.path().string()) + "/shot%20one.png";
    // Worked out here independently of the cache's own entryPath, which is compared with it
    // further down.
    const auto entry = cache.folder() / (QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex().toStdString() + ".png");
    ThumbnailResult first = loadCaptureThumbnail(CaptureKind::screenshot, shot.string(), cache);
    EXPECT_EQ(first.picture.size(), QSize(64, 48));
    ASSERT_TRUE(std::filesystem::exists(entry));
    EXPECT_EQ(cache.entryPath(shot.string()), entry);
    const QImage stored(QString::fromStdString(entry.string()));
    EXPECT_EQ(stored.text("Thumb::URI").toUtf8(), uri);
    EXPECT_EQ(stored.text("Thumb::MTime").toLongLong(), mtime);
    struct stat info {};
    ASSERT_EQ(::stat(entry.c_str(), &info), 0);
    // Masking with 0777 drops the bits for the file type and leaves the permissions: the owner may
    // read and write, others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(cache.folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(cache.folder().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A valid entry is what the next load gives, without decoding the file (a marker picture).
    QImage marker(10, 10, QImage::Format_RGB32);
    marker.fill(Qt::green);
    // The marker is 10 × 10 while the screenshot is 64 × 48, so the size of a loaded picture tells
    // whether it came from the cache or from the file.
    ASSERT_TRUE(cache.write(shot.string(), mtime, {marker, std::nullopt}));
    EXPECT_EQ(loadCaptureThumbnail(CaptureKind::screenshot, shot.string(), cache).picture.size(), QSize(10, 10));

    // A stale, foreign or damaged entry is never trusted: the file is decoded and the entry written again.
    const auto other = folder / "other.png";
    ASSERT_TRUE(marker.save(QString::fromStdString(other.string())));
    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"stale", [&] { ASSERT_TRUE(cache.write(shot.string(), mtime - 60, {marker, std::nullopt})); }},
        {"foreign",
         [&] {
             // A proper entry for another file with the same modification time. Copied to this
             // file's name, it differs in its URI, so that is what must be checked.
             ASSERT_TRUE(cache.write(other.string(), mtime, {marker, std::nullopt}));
             std::filesystem::copy_file(cache.entryPath(other.string()), entry,
                                        std::filesystem::copy_options::overwrite_existing);
         }},
        {"garbage", [&] { std::ofstream(entry, std::ios::binary | std::ios::trunc) << "not a picture"; }},
        {"cut short",
         [&] {
             ASSERT_TRUE(cache.write(shot.string(), mtime, {marker, std::nullopt}));
             // Half of a valid entry: its start is intact and the picture data runs out, so a look
             // at the beginning alone would not reveal it.
             std::filesystem::resize_file(entry, std::filesystem::file_size(entry) / 2);
         }},
    };
    for (const Case& c : cases) {
        c.spoil();
        // The full 64 × 48 means the screenshot itself was decoded; the spoiled entries hold a 10
        // × 10 marker or no readable picture.
        EXPECT_EQ(loadCaptureThumbnail(CaptureKind::screenshot, shot.string(), cache).picture.size(), QSize(64, 48))
            << c.name;
        // Reads the cache directly to show that the load also replaced the bad entry. Otherwise
        // every later load would decode the file again.
        const auto again = cache.read(shot.string(), mtime);
        ASSERT_TRUE(again) << c.name;
        EXPECT_EQ(again->picture.size(), QSize(64, 48)) << c.name;
    }

    // A symbolic link at the entry's name (another user of a shared cache can put one there) is a
    // miss even when it points to a valid entry, and the new entry replaces the link, never its target.
    const ThumbnailDiskCache elsewhere(folder / "elsewhere");
    // This entry has the right URI and the right time, so the link is the one reason left for
    // refusing it.
    ASSERT_TRUE(elsewhere.write(shot.string(), mtime, {marker, std::nullopt}));
    const auto target = elsewhere.entryPath(shot.string());
    // Kept to show afterwards that the new entry was not written through the link into the target.
    const std::string targetBytes = readFile(target);
    // The regular entry has to go first, because a link cannot be created at a name that is taken.
    std::filesystem::remove(entry);
    std::filesystem::create_symlink(target, entry);
    EXPECT_FALSE(cache.read(shot.string(), mtime)) << "the link was followed";
    EXPECT_EQ(loadCaptureThumbnail(CaptureKind::screenshot, shot.string(), cache).picture.size(), QSize(64, 48));
    // The name must now hold a regular file, which shows that the link itself was replaced.
    EXPECT_FALSE(std::filesystem::is_symlink(entry));
    EXPECT_EQ(readFile(target), targetBytes);

    // A movie's entry keeps its length, so a card reads both from the disk.
    const auto movie = folder / "take.mp4";
    testing::makeTestMovie(movie, {.seconds = 2});
    const ThumbnailResult made = loadCaptureThumbnail(CaptureKind::recording, movie.string(), cache);
    ASSERT_TRUE(made.durationSeconds);
    // Asks with the movie's own modification time, since an entry with another time counts as
    // stale.
    const auto kept = cache.read(movie.string(), modifiedSeconds(movie));
    // Both must be present: a picture without its length would force the card to open the movie
    // after all.
    ASSERT_TRUE(kept && kept->movieSeconds);
    EXPECT_NEAR(*kept->movieSeconds, *made.durationSeconds, 0.01);
    EXPECT_EQ(kept->picture.size(), made.picture.size());
}

TEST(HomeThumbnails, ScreenshotsAreScaledWhenDecoded) {
    TemporaryFolder folder;
    QImage big(2560, 1440, QImage::Format_RGB32);
    big.fill(Qt::darkCyan);
    ASSERT_TRUE(big.save(QString::fromStdString((folder / "big.png").string())));
    const QImage thumb = decodeScreenshotThumbnail((folder / "big.png").string());
    // The longer side comes down to 480 and the other follows in proportion: 1440 × 480 / 2560 =
    // 270.
    EXPECT_EQ(thumb.size(), QSize(480, 270));
}

} // namespace
} // namespace brimlark
