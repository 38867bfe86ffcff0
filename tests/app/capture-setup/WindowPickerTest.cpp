// The window picker: which windows are offered and how, the pick's rectangle and label, snapshot
// sizes, the placeholder, the card's chrome, and the picker window on Qt's offscreen platform with
// a fake window list and thumbnails that arrive when the test says.
#include "app/capture-setup/WindowPickerWindow.h"
#include "platform/display/WindowIcon.h"

#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace brimlark;
using platform::WindowInfo;

namespace {

// The defaults describe a window that passes the filter: ordinary layer, on screen, 640 × 480 and
// a foreign process. A case then spells out just the property it is about.
WindowInfo window(std::uint32_t id, std::string owner, std::string title, Rect frame = {0, 0, 640, 480},
                  int layer = 0, std::int32_t pid = 100) {
    WindowInfo w;
    w.id = id;
    w.title = std::move(title);
    w.layer = layer;
    w.onScreen = true;
    w.frame = frame;
    w.owningApplication = platform::RunningApplication{pid, std::move(owner), ""};
    return w;
}

// Keeps the order of the entries, so one comparison checks both which windows are listed and how
// they are sorted.
std::vector<std::uint32_t> ids(const std::vector<WindowEntry>& entries) {
    std::vector<std::uint32_t> out;
    for (const auto& e : entries) out.push_back(e.windowID);
    return out;
}

} // namespace

TEST(WindowDiscovery, KeepsOnlyOrdinaryTitledWindowsOfOtherProgramsLargerThan80By40) {
    // The size limits are exclusive: 80 wide or 40 high is refused and 81 by 41 passes. A negative
    // frame is refused and not flipped to its positive size, and 30000 × 30000 is still accepted.
    const std::vector<WindowInfo> windows = {
        window(1, "Term", "shell"),
        window(2, "Term", "panel", {0, 0, 640, 480}, 1),        // not an ordinary layer
        window(3, "", "no owner"),
        window(4, "Term", ""),
        window(5, "Brimlark", "our HUD"),
        window(6, "Helper", "ours by process", {0, 0, 640, 480}, 0, 4242),
        window(7, "Term", "exactly 80 wide", {0, 0, 80, 300}),
        window(8, "Term", "exactly 40 high", {0, 0, 300, 40}),
        window(9, "Term", "81 by 41", {0, 0, 81, 41}),
        window(10, "Term", "negative", {0, 0, -500, -500}),
        window(11, "Term", "huge", {0, 0, 30000, 30000}),
        window(12, "brimlark", "a different name"),
    };
    // 4242 stands for the picker's own process and drops window 6, while window 5 goes by its
    // owner name. That name is matched with case, so "brimlark" stays. Capitals sort before small
    // letters, which puts "Term" ahead of "brimlark"; within "Term" the titles run "81 by 41",
    // "huge", "shell".
    EXPECT_EQ(ids(discoverWindows(windows, 4242)), (std::vector<std::uint32_t>{9, 11, 1, 12}));
}

TEST(WindowDiscovery, SortsByAppThenTitleCaseFirstKeepsFrontToBackForTiesDropsDuplicatesAndCutsAt60) {
    // Windows 4 and 5 have the same app and title and keep the order they were given in, and the
    // repeated id 5 is listed once. "calendar" comes last because its small c sorts after the
    // capital Z of "Zoom".
    const std::vector<WindowInfo> windows = {
        window(1, "calendar", "Week"), window(2, "Zoom", "Meeting"), window(3, "Notes", "B"),
        window(4, "Notes", "A"),      window(5, "Notes", "A"),      window(5, "Notes", "A"),
    };
    EXPECT_EQ(ids(discoverWindows(windows, std::nullopt)), (std::vector<std::uint32_t>{4, 5, 3, 2, 1}));

    std::vector<WindowInfo> seventy;
    // The titles run from w100 to w169, all with three digits, so text order equals number order.
    // Sixty entries starting at 100 therefore end at 159.
    for (std::uint32_t i = 0; i < 70; ++i) seventy.push_back(window(100 + i, "App", "w" + std::to_string(100 + i)));
    const auto listed = discoverWindows(seventy, std::nullopt);
    ASSERT_EQ(listed.size(), 60u);
    EXPECT_EQ(listed.front().windowID, 100u);
    EXPECT_EQ(listed.back().windowID, 159u);
}

TEST(WindowPick, RectangleRoundsHalvesAwayAndLabelJoinsAppAndTitle) {
    // Each of the four numbers is rounded by itself: 10.5 to 11, 20.4 to 20, 800.5 to 801 and
    // 600.49 to 600.
    EXPECT_EQ(pickRect({10.5, 20.4, 800.5, 600.49}), (CaptureRect{11, 20, 801, 600}));
    // A negative size is turned round before rounding: the left edge is 100 - 50.5 = 49.5, which
    // becomes 50, and the width 50.5 becomes 51. The top is 100 - 20 = 80.
    EXPECT_EQ(pickRect({100, 100, -50.5, -20}), (CaptureRect{50, 80, 51, 20}));
    EXPECT_EQ(pickLabel({"Notes", "Groceries", {}, 1, {}}), "Notes \u2014 Groceries");
}

TEST(WindowSnapshotSize, ScaleLimitAndFloor) {
    // The first screen has an empty frame and must not match any window, so its scale of 3 does
    // not turn up in the results below.
    const std::vector<ScreenScale> screens = {{{0, 0, 0, 0}, 3}, {{0, 0, 1920, 1080}, 2}, {{1920, 0, 1280, 800}, 1}};
    // The third argument is the main screen's scale, used when no screen holds the window. Without
    // that too, the answer is 2.
    EXPECT_EQ(backingScale({100, 100, 10, 10}, screens, 1.5), 2);
    EXPECT_EQ(backingScale({2000, 10, 10, 10}, screens, 1.5), 1);
    EXPECT_EQ(backingScale({-5000, -5000, 10, 10}, screens, 1.5), 1.5) << "off every screen: the main screen";
    EXPECT_EQ(backingScale({-5000, -5000, 10, 10}, screens, std::nullopt), 2.0) << "no screen at all";

    struct Case {
        Rect frame;
        double scale;
        int limit;
        SnapshotSize expected;
    };
    // The first row grows to 2000 × 1000 and is then shrunk by 480 / 2000 to 480 × 240, while the
    // second stays at 200 × 100 because the limit does not enlarge. 4000 × 10 would shrink to a
    // height of 1.2, so the floor of 2 applies after the limit as well. The 1e12 row exceeds what
    // an int can hold and must still come out as a square of 480.
    const Case cases[] = {
        {{0, 0, 1000, 500}, 2, 480, {480, 240}},
        {{0, 0, 100, 50}, 2, 480, {200, 100}},
        {{0, 0, 0.4, 0.4}, 1, 480, {2, 2}},
        {{0, 0, 0, 0}, 1, 480, {2, 2}},
        {{0, 0, 4000, 10}, 1, 480, {480, 2}},
        {{0, 0, 1e12, 1e12}, 1, 480, {480, 480}},
        {{0, 0, 1280, 800}, 1, 10000, {1280, 800}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(limitedPixelSize(snapshotPixelSize(c.frame, c.scale), c.limit), c.expected)
            << c.frame.width << "x" << c.frame.height;
    }
}

TEST(WindowPlaceholder, DarkGreyWithTheIconSquareInTheMiddle) {
    // The square is centred on both axes: (1280 - 272) / 2 = 504 and (800 - 272) / 2 = 264.
    EXPECT_EQ(placeholderIconRect({1280, 800}), (Rect{504, 264, 272, 272}));
    QImage icon(16, 16, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::red);
    const QImage withIcon = windowPlaceholder(icon, {1280, 800});
    ASSERT_EQ(withIcon.size(), QSize(1280, 800));
    // 0.16 × 255 = 40.8, which rounds to 41. The three pixels probe a corner, the middle of the
    // icon and, at x = 500, a spot just left of the icon's edge at 504.
    EXPECT_EQ(QColor(withIcon.pixel(10, 10)).red(), 41);  // 0.16 grey
    EXPECT_EQ(QColor(withIcon.pixel(640, 400)), QColor(Qt::red));
    EXPECT_EQ(QColor(withIcon.pixel(500, 400)).red(), 41);
    // A null icon is allowed and leaves plain grey, even in the middle.
    const QImage plain = windowPlaceholder(QImage(), {1280, 800});
    EXPECT_EQ(QColor(plain.pixel(640, 400)).red(), 41);
}

TEST(WindowThumbnailCardChrome, SelectionWinsOverHover) {
    const QColor accent = QColor::fromRgbF(1.0f, 0.482f, 0.2f, 1.0f);
    QColor accentBackground = accent;
    accentBackground.setAlphaF(0.16f);
    struct Case {
        bool selected, hovering;
        CardChrome expected;
    };
    // The two selected rows are identical, so hovering changes nothing on a selected card. On an
    // unselected one it strengthens the white border from 0.08 to 0.22 and the black backing from
    // 0.25 to 0.32.
    const Case cases[] = {
        {true, true, {accent, 2, accentBackground}},
        {true, false, {accent, 2, accentBackground}},
        {false, true, {QColor::fromRgbF(1, 1, 1, 0.22f), 1, QColor::fromRgbF(0, 0, 0, 0.32f)}},
        {false, false, {QColor::fromRgbF(1, 1, 1, 0.08f), 1, QColor::fromRgbF(0, 0, 0, 0.25f)}},
    };
    for (const auto& c : cases) EXPECT_EQ(cardChrome(c.selected, c.hovering), c.expected);
}

TEST(WindowIconProperty, NearestPictureWithEverySizeCheckedBeforeItsPixels) {
    using platform::nearestIcon;
    // Builds one picture as the parser reads it: width, height, then width × height pixels.
    // Several pictures simply follow one another in the same list, so each declared size decides
    // where the next one starts.
    const auto picture = [](std::uint32_t w, std::uint32_t h, std::uint32_t fill) {
        std::vector<std::uint32_t> items{w, h};
        // The cast comes before the multiplication, so the product is formed in size_t and not in
        // 32 bits.
        items.insert(items.end(), std::size_t(w) * h, fill);
        return items;
    };
    const auto join = [](std::vector<std::vector<std::uint32_t>> parts) {
        std::vector<std::uint32_t> all;
        for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        const char* name;
        std::vector<std::uint32_t> items;
        std::optional<int> width;  // of the chosen picture; none: no icon
    };
    // With 32 wanted, 30 is only 2 away while 16 and 48 are both 16 away. 28 and 36 are each 4
    // away, so the larger wins. A picture that declares more pixels than are left is not used, but
    // a good one read before it still counts. The absurd size must be refused without its product
    // wrapping round to something small.
    const Case cases[] = {
        {"nearest 32", join({picture(16, 16, 1), picture(48, 48, 2), picture(30, 30, 3)}), 30},
        {"tie takes the larger", join({picture(28, 28, 1), picture(36, 36, 2)}), 36},
        {"empty", {}, std::nullopt},
        {"size alone", {32}, std::nullopt},
        {"shorter than declared", {32, 32, 1, 2, 3}, std::nullopt},
        {"short picture after a good one", join({picture(16, 16, 1), {64, 64, 9}}), 16},
        {"absurd size", {0xFFFFFFFFu, 0xFFFFFFFFu, 1}, std::nullopt},
        {"zero size", {0, 32}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto icon = nearestIcon(c.items, 32);
        // Stops the test on a mismatch, so that c.width holds a value whenever the icon does and
        // can be read below.
        ASSERT_EQ(icon.has_value(), c.width.has_value()) << c.name;
        if (icon) {
            EXPECT_EQ(icon->width, *c.width) << c.name;
            EXPECT_EQ(icon->argb.size(), std::size_t(icon->width) * std::size_t(icon->height)) << c.name;
        }
    }
}

// ---- the window ------------------------------------------------------------------

namespace {

// Stands in for the system's window list and thumbnail maker. The functions it hands out hold a
// pointer to this object, so it has to outlive any picker that may still call them.
struct FakeServices {
    std::vector<WindowInfo> windows;
    std::map<std::uint32_t, std::function<void(QImage)>> pending;  // thumbnails not yet delivered

    WindowPickerWindow::Services services() {
        WindowPickerWindow::Services s;
        // Answers within the call, so the picker's entries are already there when present()
        // returns.
        s.listWindows = [this](auto done) { done(windows, {}); };
        // Keeps the callback and does not answer; a test delivers the picture later by calling
        // pending[id]. The size check runs for every request in every test that uses this fake.
        s.thumbnail = [this](std::uint32_t id, int maxPixel, std::function<void(QImage)> done) {
            EXPECT_EQ(maxPixel, 480);
            pending[id] = std::move(done);
        };
        s.keepWindowPictures = false;
        return s;
    }
};

QImage solid(QColor color) {
    QImage image(480, 300, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

} // namespace

TEST(WindowPickerWindowTest, FirstSelectionClosesThePickerBeforeOnPick) {
    FakeServices fake;
    fake.windows = {window(7, "Notes", "Groceries", {10.5, 20.4, 800.5, 600.49}), window(8, "Term", "shell")};
    bool closedFirst = false;
    std::optional<CaptureRect> picked;
    std::string label;
    // A QPointer turns null once the widget is destroyed, so the test can tell a closed picker
    // from a deleted one.
    QPointer<WindowPickerWindow> picker = WindowPickerWindow::present(
        [&](const CaptureRect& rect, std::uint32_t id, const std::string& l) {
            // At the moment of the pick the picker is no longer the shared one and is hidden, but
            // not yet deleted. A capture started from the callback thus does not have the picker
            // on screen.
            closedFirst = !WindowPickerWindow::shared() && picker && !picker->isVisible();
            picked = rect;
            label = l;
            EXPECT_EQ(id, 7u);
        },
        [] { ADD_FAILURE() << "no cancel on a pick"; }, fake.services());
    EXPECT_EQ(picker->size(), QSize(760, 560));
    // Centred on the screen by the picker itself (580, 260 on a 1920 x 1080 screen).
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(picker->pos(), screen.topLeft() + QPoint((screen.width() - 760) / 2, (screen.height() - 560) / 2));
    ASSERT_EQ(picker->entries().size(), 2u);
    // "Notes" sorts before "Term", so card 0 is window 7. The click goes through real mouse
    // handling, and the rectangle that arrives is the window's frame rounded as pickRect does it.
    QTest::mouseClick(picker->card(0), Qt::LeftButton);
    EXPECT_TRUE(closedFirst);
    EXPECT_EQ(*picked, (CaptureRect{11, 20, 801, 600}));
    EXPECT_EQ(label, "Notes \u2014 Groceries");
    // A second click (queued before the close took effect) picks nothing more.
    if (picker) picker->commitSelection(1);
}

TEST(WindowPickerWindowTest, EscapeCancelsThenCloses) {
    FakeServices fake;
    // The order is the reverse of a pick: the cancel callback runs while the picker is still
    // visible, and closing comes after it.
    bool openAtCancel = false;
    QPointer<WindowPickerWindow> picker = WindowPickerWindow::present(
        [](const CaptureRect&, std::uint32_t, const std::string&) { ADD_FAILURE(); },
        [&] { openAtCancel = picker && picker->isVisible(); }, fake.services());
    // An empty window list still opens a picker, which the user can leave with Escape.
    EXPECT_TRUE(picker->entries().empty());
    QTest::keyClick(picker.data(), Qt::Key_Escape);
    EXPECT_TRUE(openAtCancel);
    // Deletion is deferred, and with no event loop running in the test these events have to be
    // sent by hand before the QPointer can turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(picker);
    EXPECT_EQ(WindowPickerWindow::shared(), nullptr);
}

TEST(WindowPickerWindowTest, ASecondPresentClosesTheFirstSilently) {
    FakeServices fake;
    fake.windows = {window(7, "Notes", "Groceries")};
    // One counter serves both callbacks of the first picker, so zero at the end means that it was
    // neither picked from nor reported as cancelled.
    int firstCalls = 0;
    QPointer<WindowPickerWindow> first = WindowPickerWindow::present(
        [&](const CaptureRect&, std::uint32_t, const std::string&) { ++firstCalls; }, [&] { ++firstCalls; },
        fake.services());
    bool secondPicked = false;
    QPointer<WindowPickerWindow> second = WindowPickerWindow::present(
        [&](const CaptureRect&, std::uint32_t, const std::string&) { secondPicked = true; }, [] {}, fake.services());
    EXPECT_EQ(WindowPickerWindow::shared(), second.data());
    // The first picker may be already deleted or just hidden at this point; either counts as
    // closed.
    EXPECT_TRUE(!first || !first->isVisible());
    second->commitSelection(0);
    EXPECT_TRUE(secondPicked);
    EXPECT_EQ(firstCalls, 0);
}

TEST(WindowPickerWindowTest, ThumbnailsReplacePlaceholdersAlsoForCardsScrolledAway) {
    FakeServices fake;
    // The titles end in 10 to 21, all two digits, so they sort in the order of their ids: card 0
    // is window 100 and card 1 is window 101.
    for (std::uint32_t i = 0; i < 12; ++i)
        fake.windows.push_back(window(100 + i, "App", "window " + std::to_string(10 + i)));
    // The title holds a byte that is not valid UTF-8, a right-to-left override, a line break and
    // HTML, each of which could spoil a label if shown as it is.
    fake.windows.push_back(window(200, "Broken", "title with \xff bytes \u202e and\nlines & <b>markup</b>"));
    QPointer<WindowPickerWindow> picker = WindowPickerWindow::present(
        [](const CaptureRect&, std::uint32_t, const std::string&) {}, [] {}, fake.services());
    ASSERT_EQ(picker->entries().size(), 13u);
    EXPECT_EQ(fake.pending.size(), 13u) << "one request per window, all at once";
    // The window must really be shown before scroll range and visible region mean anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker.data()));

    // Scroll to the end; the first card is out of view when its thumbnail arrives.
    QScrollBar* bar = picker->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    // Guards the premise of the test: if the first card were still in view, the delivery below
    // would prove nothing about cards scrolled away.
    EXPECT_TRUE(picker->card(0)->visibleRegion().isEmpty());
    fake.pending[100](solid(Qt::green));
    // A null image means that no thumbnail could be made, and the card keeps its placeholder.
    fake.pending[101](QImage());  // none could be made
    bar->setValue(0);
    EXPECT_FALSE(picker->card(0)->showsPlaceholder());
    EXPECT_TRUE(picker->card(1)->showsPlaceholder());

    // Outside text stays plain and on one line.
    WindowThumbnailCard* broken = picker->card(0 + 0);
    // Looks the card up by window id, so these checks do not depend on where it was sorted.
    for (int i = 0; i < 13; ++i)
        if (picker->entries()[std::size_t(i)].windowID == 200) broken = picker->card(i);
    EXPECT_EQ(broken->appText(), "Broken");
    EXPECT_FALSE(broken->titleText().contains('\n'));
    EXPECT_FALSE(broken->titleText().contains(QChar(0x202E)));
    // The invalid byte becomes the replacement character U+FFFD and the override is removed, while
    // the markup stays as literal text.
    EXPECT_TRUE(broken->titleText().contains(QChar(0xFFFD)));
    EXPECT_TRUE(broken->titleText().contains("<b>markup</b>"));
    // Closes and really deletes the picker, so the callback for window 102, still held by the
    // fake, is called after its receiver is gone. It must then do nothing.
    picker->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A thumbnail after the picker has gone is dropped.
    fake.pending[102](solid(Qt::blue));
}

TEST(WindowPickerWindowTest, CardHoverAndSelectionChangeTheChrome) {
    WindowThumbnailCard card;
    card.configure("App", "Title", QImage());
    EXPECT_TRUE(card.showsPlaceholder());
    EXPECT_EQ(card.chrome(), cardChrome(false, false));
    card.setHovering(true);
    EXPECT_EQ(card.chrome(), cardChrome(false, true));
    // Hovering is still on here, so the border of 2 shows that the card itself, and not just
    // cardChrome, lets selection win.
    card.setSelected(true);
    EXPECT_EQ(card.chrome().borderWidth, 2);
    card.setThumbnail(solid(Qt::red));
    EXPECT_FALSE(card.showsPlaceholder());
    // The card is given new contents while it still holds the red thumbnail. Keeping that picture
    // would show one window's image under another's title.
    card.configure("App", "Other", QImage());
    EXPECT_TRUE(card.showsPlaceholder()) << "a card made over shows no old thumbnail";
}
