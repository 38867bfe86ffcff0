// The listing of displays, windows and applications built from one snapshot.
#include "SourceFixtures.h"

#include "recorder/ShareableSources.h"

#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::recorder;
using brimlark::test::content;
using brimlark::test::display;
using brimlark::test::window;
using brimlark::test::WindowSpec;

namespace {
// Keeps the ids in listed order without sorting them, so one comparison checks both which windows
// pass the filter and where they end up.
std::vector<std::uint32_t> windowIds(const ShareableSources& sources) {
    std::vector<std::uint32_t> ids;
    for (const auto& w : sources.windows) ids.push_back(w.id);
    return ids;
}
std::vector<std::string> applicationNames(const ShareableSources& sources) {
    std::vector<std::string> names;
    for (const auto& a : sources.applications) names.push_back(a.appName);
    return names;
}
} // namespace

// Runs one window at a time against a single 1920x1080 display. Both counts must be 1 or both 0,
// because an application is listed only through a window that is itself listed.
TEST(ShareableSources, WindowFilter) {
    struct Case {
        const char* what;
        WindowSpec spec;
        bool listed;
    };
    // Fields a row leaves out keep the WindowSpec defaults: 100 by 100, layer 0, on screen,
    // inactive, owned. A row therefore shows just what it changes. The size limit is inclusive and
    // holds for width and height separately: 8 by 8 passes while 7.9 fails on either side, and -50
    // counts as 50.
    const Case cases[] = {
        {"ordinary window", {}, true},
        {"exactly 8 by 8", {.frame = {0, 0, 8, 8}}, true},
        {"7.9 wide", {.frame = {0, 0, 7.9, 100}}, false},
        {"7.9 high", {.frame = {0, 0, 100, 7.9}}, false},
        {"negative size counts by its magnitude", {.frame = {100, 100, -50, -50}}, true},
        {"layer above 0", {.layer = 3}, false},
        {"layer below 0", {.layer = -1}, false},
        {"neither on screen nor active", {.onScreen = false}, false},
        {"active but not on screen", {.onScreen = false, .active = true}, true},
        {"no owning application", {.owned = false}, false},
    };
    for (const auto& c : cases) {
        const auto sources = listShareableSources(content({display(1, 0, 0, 1920, 1080)}, {window(c.spec)}));
        EXPECT_EQ(sources.windows.size(), c.listed ? 1u : 0u) << c.what;
        EXPECT_EQ(sources.applications.size(), c.listed ? 1u : 0u) << c.what;
    }
}

// The keys are application name, then title, then input order. Windows 2 and 4 tie on both and
// stay as given; among the "apple" windows the empty title of 5 comes before "a" (3) and "b" (1).
TEST(ShareableSources, WindowsSortByApplicationNameThenTitleStably) {
    const auto sources = listShareableSources(content(
        {display(1, 0, 0, 1920, 1080)},
        {
            window({.id = 1, .title = "b", .pid = 10, .appName = "apple"}),
            window({.id = 2, .title = "same", .pid = 11, .appName = "Zebra"}),
            window({.id = 3, .title = "a", .pid = 10, .appName = "apple"}),
            window({.id = 4, .title = "same", .pid = 11, .appName = "Zebra"}),
            window({.id = 5, .title = "", .pid = 10, .appName = "apple"}),
            window({.id = 6, .title = "x", .pid = 12, .appName = "Éclair"}),
        }));
    // "Z" (U+005A) < "a" (U+0061) < "É" (U+00C9): scalar order, not a locale's.
    EXPECT_EQ(windowIds(sources), (std::vector<std::uint32_t>{2, 4, 5, 3, 1, 6}));
    // Six windows of three processes give three applications, in the same name order as the
    // windows.
    EXPECT_EQ(applicationNames(sources), (std::vector<std::string>{"Zebra", "apple", "Éclair"}));
}

TEST(ShareableSources, NamesCompareAfterCanonicalComposition) {
    // "Café" spelled with a combining accent equals the precomposed one, so the
    // title decides; without composition the decomposed name would sort first.
    const std::string composed = "Caf\u00e9", decomposed = "Cafe\u0301";
    const auto sources = listShareableSources(content(
        {display(1, 0, 0, 1920, 1080)},
        {
            window({.id = 1, .title = "2", .pid = 10, .appName = composed}),
            window({.id = 2, .title = "1", .pid = 11, .appName = decomposed}),
            window({.id = 3, .title = "0", .pid = 12, .appName = "Cafe"}),
        }));
    // Window 3 leads because its name ends in a plain e (U+0065), which sorts below the é (U+00E9)
    // of the other two. Window 2 then precedes 1, with title "1" before "2".
    EXPECT_EQ(windowIds(sources), (std::vector<std::uint32_t>{3, 2, 1}));
    // Names are printed as the system gave them.
    EXPECT_EQ(sources.windows[1].appName, decomposed);
}

// The display holding the frame's middle wins; when none does, the first display in list order
// that the frame overlaps is taken, and without an overlap there is no id.
TEST(ShareableSources, DisplayIdForFrame) {
    // Two side-by-side displays listed out of id order: 7 on the left, 3 on the right.
    const std::vector<platform::DisplayInfo> displays = {display(7, 0, 0, 1000, 800), display(3, 1000, 0, 1000, 800)};
    struct Case {
        const char* what;
        Rect frame;
        std::optional<std::uint32_t> id;
    };
    // Frames are x, y, width, height. {900, 100, 400, 200} has its middle at (1100, 200), on the
    // right display. {900, 100, 200, 200} has it at x = 1000, which belongs to the right one
    // because minimum edges are inside and maximum edges are not. {500, 700, 1000, 400} has it at
    // (1000, 900), below both displays, so overlap and list order decide.
    const Case cases[] = {
        {"inside the left display", {100, 100, 200, 200}, 7},
        {"straddling, middle on the right", {900, 100, 400, 200}, 3},
        {"middle exactly on the shared edge goes to the display whose minimum edge it is",
         {900, 100, 200, 200}, 3},
        {"middle on the left display's minimum edge", {-100, 100, 200, 200}, 7},
        {"middle off every display, overlapping both: the first in list order", {500, 700, 1000, 400}, 7},
        {"middle off every display, overlapping only the right one", {1900, 700, 400, 400}, 3},
        {"touching an edge only is no overlap", {2000, 0, 100, 100}, std::nullopt},
        {"far away", {5000, 5000, 100, 100}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(displayIdForFrame(c.frame, displays), c.id) << c.what;
    // An empty display list gives no id and is not an error.
    EXPECT_EQ(displayIdForFrame({0, 0, 10, 10}, {}), std::nullopt);
}

// No rectangles give no union, which differs from an empty rectangle at the origin. In the
// three-rectangle case x runs from -5 to 110 and y from 0 to 60, hence 115 by 60. The rectangle
// {10, 10, -10, -10} covers 0 to 10 both ways, so joined with the one ending at 25 it gives 25 by
// 25.
TEST(ShareableSources, UnionRect) {
    EXPECT_EQ(unionRect({}), std::nullopt);
    EXPECT_EQ(unionRect({{10, 20, 30, 40}}), (Rect{10, 20, 30, 40}));
    EXPECT_EQ(unionRect({{0, 0, 10, 10}, {100, 50, 10, 10}, {-5, 20, 1, 1}}), (Rect{-5, 0, 115, 60}));
    // A negative size is taken in its standard form.
    EXPECT_EQ(unionRect({{10, 10, -10, -10}, {20, 20, 5, 5}}), (Rect{0, 0, 25, 25}));
}

// The window's middle is (60, 60), inside both displays, so list order alone picks the owner.
// Sorting the displays by id before assigning windows would turn the answer into 2.
TEST(ShareableSources, DisplaysSortByIdAndWindowsUseContentOrder) {
    // Display 9 is listed first and overlaps display 2 entirely: a window in the
    // overlap belongs to 9 (content order), while the printed list sorts by id.
    const auto sources = listShareableSources(content({display(9, 0, 0, 1000, 1000), display(2, 0, 0, 500, 500)},
                                                      {window({.frame = {10, 10, 100, 100}})}));
    ASSERT_EQ(sources.displays.size(), 2u);
    EXPECT_EQ(sources.displays[0].id, 2u);
    EXPECT_EQ(sources.displays[1].id, 9u);
    EXPECT_EQ(sources.windows.at(0).displayId, 9u);
}

TEST(ShareableSources, ApplicationsGroupWindowsByProcess) {
    // Window 1 has its middle at (1150, 150) on display 4, windows 2 and 4 lie on display 5, and
    // window 3 is off both. Window 5 is 4 by 4, below the size limit, so its process 12 drops out
    // of the applications too.
    const auto sources = listShareableSources(content(
        {display(5, 0, 0, 1000, 800), display(4, 1000, 0, 1000, 800)},
        {
            window({.id = 1, .frame = {1100, 100, 100, 100}, .pid = 10, .appName = "Editor"}),
            window({.id = 2, .frame = {100, 100, 100, 100}, .pid = 10, .appName = "Editor"}),
            window({.id = 3, .frame = {5000, 5000, 100, 100}, .pid = 11, .appName = "Offscreen"}),
            window({.id = 4, .frame = {200, 200, 50, 50}, .pid = 10, .appName = "Editor"}),
            window({.id = 5, .frame = {0, 0, 4, 4}, .pid = 12, .appName = "Tiny"}),
        }));
    ASSERT_EQ(applicationNames(sources), (std::vector<std::string>{"Editor", "Offscreen"}));
    const auto& editor = sources.applications[0];
    EXPECT_EQ(editor.processId, 10);
    EXPECT_EQ(editor.bundleIdentifier, "bundle.Editor");
    EXPECT_EQ(editor.windowCount, 3);
    // Display 5 holds two of the windows yet appears once, and 4 precedes 5 although the content
    // lists 5 first.
    EXPECT_EQ(editor.displayIds, (std::vector<std::uint32_t>{4, 5}));
    // The union of the three listed windows: x from 100 to 1200 and y from 100 to 250, so 1100 by
    // 150.
    EXPECT_EQ(editor.frame, (ShareableRect{100, 100, 1100, 150}));
    const auto& offscreen = sources.applications[1];
    // A window off every display still counts for its application; it just adds no display id.
    EXPECT_EQ(offscreen.windowCount, 1);
    EXPECT_TRUE(offscreen.displayIds.empty());
    EXPECT_EQ(sources.windows.size(), 4u);  // the tiny window is not listed
}

TEST(ShareableSources, RunningApplicationWithoutListedWindowIsLeftOut) {
    auto c = content({display(1, 0, 0, 1920, 1080)}, {window({.pid = 10, .appName = "Shown"})});
    // content() adds only applications that own a window, so one without any has to be appended by
    // hand.
    c.applications.push_back(test::application(99, "Hidden"));
    EXPECT_EQ(applicationNames(listShareableSources(c)), (std::vector<std::string>{"Shown"}));
}

TEST(ShareableSources, NoDisplaysOrNoWindowsIsNotAFailure) {
    const auto noDisplays = listShareableSources(content({}, {window({})}));
    EXPECT_TRUE(noDisplays.displays.empty());
    ASSERT_EQ(noDisplays.windows.size(), 1u);
    // The window stays listed without a display; only its display id is unset.
    EXPECT_FALSE(noDisplays.windows[0].displayId);
    EXPECT_TRUE(noDisplays.applications[0].displayIds.empty());

    // Empty lists are printed as [], not left out. Frame values print as floating point (10.0),
    // while the display's own width and height are integers (10).
    const auto empty = listShareableSources(content({display(1, 0, 0, 10, 10)}, {}));
    EXPECT_EQ(json::dumpCompact(json::encodeValue(empty)),
              R"({"applications":[],"displays":[{"frame":{"height":10.0,"width":10.0,"x":0.0,"y":0.0},)"
              R"("height":10,"id":1,"width":10}],"windows":[]})");
}

TEST(ShareableSources, PrintedRecordsUseTheFieldNames) {
    // The quotes in the title check escaping as well. Comparing whole strings pins key names, key
    // order and number format, so renaming a field breaks this test.
    const auto sources = listShareableSources(content(
        {display(1, 0, 0, 1920, 1080)},
        {window({.id = 42, .title = "Doc \"1\"", .frame = {10, 20, 300, 200}, .pid = 7, .appName = "Ed",
                 .active = true})}));
    EXPECT_EQ(json::dumpCompact(json::encodeValue(sources.windows[0])),
              R"({"active":true,"appName":"Ed","bundleIdentifier":"bundle.Ed","displayId":1,)"
              R"("frame":{"height":200.0,"width":300.0,"x":10.0,"y":20.0},"id":42,"layer":0,"onScreen":true,)"
              R"("processId":7,"title":"Doc \"1\""})");
    EXPECT_EQ(json::dumpCompact(json::encodeValue(sources.applications[0])),
              R"({"appName":"Ed","bundleIdentifier":"bundle.Ed","displayIds":[1],)"
              R"("frame":{"height":200.0,"width":300.0,"x":10.0,"y":20.0},"processId":7,"windowCount":1})");
    // A window off every display has no displayId key at all.
    const auto off = listShareableSources(content({}, {window({})}));
    // The key must be absent, not present with a null value.
    EXPECT_FALSE(json::encodeValue(off.windows[0]).contains("displayId"));
}
