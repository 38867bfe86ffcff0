// The HUD's camera menu: its rows, what each choice stores, and the bubble it
// places (offscreen, the synthetic camera's list faked).
#include "app/shell/HUDCameraMenu.h"

#include "app/recording-surfaces/WebcamBubbleWindow.h"
#include "support/TemporaryFolder.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace brimlark;

namespace {

// Answers both calls with whatever `state` holds at that moment, so a test switches camera access
// by writing the field. Asking for access never changes it: after `denied` is set, `request`
// reports denied as well.
class FixedPermissions final : public platform::PermissionProvider {
public:
    platform::PermissionState state = platform::PermissionState::granted;
    platform::PermissionStatus status(platform::PermissionKind) override { return {state, ""}; }
    platform::PermissionStatus request(platform::PermissionKind) override { return {state, ""}; }
};

// One row as text: "action:Title|subtitle|*" (the star when selected, "-" when disabled),
// "section:Title", "header:Title|trailing", "slider:value/min/max".
std::string describe(const HUDPopoverEntry& entry) {
    // The bar after an action's title is written even when there is no subtitle, so a selected row
    // without one reads "action:Circle||*" and a disabled one "action:No cameras found||-". A
    // payload of a type not named here comes out as "separator".
    return std::visit(
        [](const auto& row) -> std::string {
            using T = std::decay_t<decltype(row)>;
            // The branches have to be `if constexpr`: the lambda is compiled once for each payload
            // type, and a plain `if` would look for `subtitle` or `minValue` in rows that have no
            // such member.
            if constexpr (std::is_same_v<T, HUDPopoverAction>)
                return "action:" + row.title.toStdString() + "|" + row.subtitle.value_or(QString()).toStdString() +
                       (row.isSelected ? "|*" : "") + (row.isEnabled ? "" : "|-");
            else if constexpr (std::is_same_v<T, HUDPopoverEntry::Section>)
                return "section:" + row.title.toStdString();
            else if constexpr (std::is_same_v<T, HUDPopoverEntry::Header>)
                return "header:" + row.title.toStdString() + "|" + row.trailing.toStdString();
            else if constexpr (std::is_same_v<T, HUDPopoverSlider>)
                return "slider:" + std::to_string(int(row.value)) + "/" + std::to_string(int(row.minValue)) + "/" +
                       std::to_string(int(row.maxValue));
            else
                return "separator";
        },
        entry.payload());
}

std::vector<std::string> describe(const std::vector<HUDPopoverEntry>& entries) {
    std::vector<std::string> rows;
    for (const auto& entry : entries) rows.push_back(describe(entry));
    return rows;
}

// Runs the action of the row titled `title`.
void click(const std::vector<HUDPopoverEntry>& entries, const QString& title) {
    // The first action with the title wins. Sections and headers are passed over even if they
    // carry the same words, and the row's enabled flag is not looked at, so a disabled row would
    // run too.
    for (const auto& entry : entries)
        if (const auto* action = std::get_if<HUDPopoverAction>(&entry.payload()); action && action->title == title) {
            action->action();
            return;
        }
    // A missing row is a non-fatal failure: the test goes on, and later expectations may fail as a
    // result of it.
    ADD_FAILURE() << "no row " << title.toStdString();
}

class HUDCameraMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The id here is the same "fake0" that the `cameras` field lists, so a camera picked from
        // the menu is also one that the bubble can find.
        setenv("BRIMLARK_FAKE_CAMERAS", "fake0:Test Camera", 1);
        folders.home = temporary.path().string();
        folders.pictures = (temporary.path() / "Pictures").string();
        folders.data = (temporary.path() / "data").string();
        store = std::make_unique<SettingsStore>(temporary.path() / "data" / "brimlark", folders);
        // The lambdas read the fixture's fields when they are called, not now. A test can
        // therefore change `cameras` or `capture` after SetUp and the menu works with the new
        // value.
        menu = std::make_unique<HUDCameraMenu>(
            *store, HUDCameraMenu::Services{.currentCaptureScreenRect = [this] { return capture; },
                                            .openCameraSettings = [this] { ++settingsOpened; },
                                            .cameras = [this] { return cameras; },
                                            .permissions = &permissions});
    }
    void TearDown() override {
        // The bubble is reached through a static and does not belong to the fixture, so it has to
        // be closed here or the next test would start with it. Deferred deletes normally wait for
        // an event loop; sending them by hand carries out those that are pending before the test
        // ends.
        if (auto* bubble = WebcamBubbleWindow::shared()) bubble->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        unsetenv("BRIMLARK_FAKE_CAMERAS");
    }
    brimlark::testing::TemporaryFolder temporary{"brimlark-camera-menu"};
    UserFolders folders;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<HUDCameraMenu> menu;
    FixedPermissions permissions;
    std::vector<platform::CameraDevice> cameras{{"fake0", "Test Camera", platform::CameraKind::external},
                                                {"phone0", "Phone", platform::CameraKind::continuity}};
    // The area in which the bubble is placed. The frames expected below are worked out from it, so
    // changing it means changing them too.
    Rect capture{100, 100, 800, 600};
    int settingsOpened = 0;
};

} // namespace

// These are the rows of an untouched store: system default camera, bottom left, circle, and a size
// of 136 in a range from 88 to 720.
TEST_F(HUDCameraMenuTest, RowsForTheRoundShapes) {
    EXPECT_EQ(describe(menu->entries()),
              (std::vector<std::string>{"header:Camera|Webcam", "action:System Default|Automatic|*",
                                        "action:Test Camera|USB", "action:Phone|Continuity", "section:Position",
                                        "action:Top Left|", "action:Top Right|", "action:Bottom Left||*",
                                        "action:Bottom Right|", "section:Format", "action:Circle||*",
                                        "action:Large Rounded 3:4|", "action:Full Height Fade|", "section:Size",
                                        "slider:136/88/720"}));
}

TEST_F(HUDCameraMenuTest, RowsForTheFadeWithoutCamerasOrAccess) {
    cameras.clear();
    permissions.state = platform::PermissionState::denied;
    // The narrow rectangle has to be in place before the shape is selected. With it the size
    // slider ends at 280 instead of 720, and the stored 136 has become 280.
    capture = Rect{0, 0, 200, 600};
    menu->selectCameraShape(WebcamShapePreset::screenSideFade);
    const auto rows = menu->entries();
    // The fade swaps the four corners for a left and right side and adds a strength slider.
    // "System Default" stays even with an empty camera list, followed by a disabled row and the
    // way to the settings.
    EXPECT_EQ(describe(rows),
              (std::vector<std::string>{"header:Camera|Webcam", "action:System Default|Automatic|*",
                                        "action:No cameras found||-", "action:Open Camera Settings|",
                                        "section:Fade Side", "action:Left|", "action:Right||*", "section:Format",
                                        "action:Circle|", "action:Large Rounded 3:4|", "action:Full Height Fade||*",
                                        "section:Size", "slider:280/88/280", "section:Fade Strength",
                                        "slider:40/0/100"}));
    click(rows, "Open Camera Settings");
    EXPECT_EQ(settingsOpened, 1);
}

TEST_F(HUDCameraMenuTest, ChoicesAreStored) {
    // Selecting the fade changes more than the shape: the size goes from 136 to 280 and the
    // position from the bottom left corner to the right edge.
    menu->selectCameraShape(WebcamShapePreset::screenSideFade);
    EXPECT_EQ(store->settings().recordingWebcamSize, 280);
    EXPECT_EQ(store->settings().recordingWebcamPosition, "right-edge");
    EXPECT_EQ(menu->webcamCorner(), WebcamCorner::rightEdge);
    // Going back to the circle does not restore what was there before the fade. The size stays
    // 280, and the right edge turns into the bottom right corner, not the earlier bottom left.
    menu->selectCameraShape(WebcamShapePreset::circle);
    EXPECT_EQ(store->settings().recordingWebcamSize, 280);
    EXPECT_EQ(store->settings().recordingWebcamPosition, "bottom-right");

    // Values outside the range are clamped, not refused: 50 becomes 88, 1000 becomes 720 and a
    // fade of 101 becomes 100.
    menu->updateWebcamSize(50);
    EXPECT_EQ(store->settings().recordingWebcamSize, 88);
    menu->updateWebcamSize(1000);
    EXPECT_EQ(store->settings().recordingWebcamSize, 720);
    menu->updateWebcamFadeIntensity(101);
    EXPECT_EQ(store->settings().recordingWebcamFadeIntensityRaw, 100);

    click(menu->entries(), "Top Right");
    EXPECT_EQ(store->settings().recordingWebcamPosition, "top-right");

    // The store's own file has the choices, read back by a new store.
    SettingsStore reread(temporary.path() / "data" / "brimlark", folders);
    EXPECT_EQ(reread.settings().recordingWebcamPosition, "top-right");
    // A second menu over the reread store has to turn the stored text "top-right" back into the
    // corner, which checks the reading direction as well as the writing one.
    EXPECT_EQ(HUDCameraMenu(reread, {.cameras = [] { return std::vector<platform::CameraDevice>{}; },
                                     .permissions = &permissions})
                  .webcamCorner(),
              WebcamCorner::topRight);
}

TEST_F(HUDCameraMenuTest, PickingACameraShowsThePlacedBubbleAndFollowsItsGestures) {
    // The size is saved explicitly because the frames below depend on it.
    AppSettings settings = store->settings();
    settings.recordingWebcamSize = 136;
    store->save(settings);
    click(menu->entries(), "Test Camera");
    EXPECT_EQ(store->settings().recordingWebcamDeviceId, "fake0");
    WebcamBubbleWindow* bubble = WebcamBubbleWindow::shared();
    ASSERT_TRUE(bubble);
    EXPECT_EQ(bubble->bubble()->currentDeviceID(), "fake0");
    EXPECT_EQ(bubble->frame(), (Rect{116, 116, 136, 136}));  // bottom left, 16 in
    menu->selectCameraCorner(WebcamCorner::topRight);
    // The right edge gives x = 100 + 800 - 16 - 136 = 748, and the top gives y = 100 + 600 - 16 -
    // 136 = 548. The top corner has the larger y, so y grows upwards in these rectangles.
    EXPECT_EQ(bubble->frame(), (Rect{748, 548, 136, 136}));

    // The bubble's own resize is stored as a whole number, once it differs.
    bubble->onBaseSizeChanged(88.9);
    EXPECT_EQ(store->settings().recordingWebcamSize, 88);
    bubble->onFadeIntensityChanged(57);
    EXPECT_EQ(store->settings().recordingWebcamFadeIntensityRaw, 57);

    // "System Default" keeps the same bubble and lets it follow the settings.
    click(menu->entries(), "System Default");
    EXPECT_EQ(WebcamBubbleWindow::shared(), bubble);
    EXPECT_EQ(store->settings().recordingWebcamDeviceId, "default");
    EXPECT_EQ(bubble->bubble()->fadeIntensity(), 57);
}

TEST(HUDCameraMenuCaptureRect, SelectionThenRecordingThenScreen) {
    const Rect selection{1, 2, 3, 4}, screen{0, 0, 1920, 1080}, visible{0, 30, 1920, 1050};
    // The order of precedence is selection, recording rectangle, visible screen area, and an empty
    // rectangle when there is nothing at all. A selection is returned unchanged even though a
    // recording rectangle is given too.
    EXPECT_EQ(HUDCameraMenu::captureScreenRect(selection, CaptureRect{10, 20, 300, 200}, screen, visible), selection);
    // The recording rectangle counts y from the top of the screen and the result from the bottom,
    // so y = 1080 - 20 - 200 = 860. The full screen height is used for this, not the visible 1050.
    EXPECT_EQ(HUDCameraMenu::captureScreenRect(std::nullopt, CaptureRect{10, 20, 300, 200}, screen, visible),
              (Rect{10, 860, 300, 200}));
    EXPECT_EQ(HUDCameraMenu::captureScreenRect(std::nullopt, std::nullopt, screen, visible), visible);
    EXPECT_EQ(HUDCameraMenu::captureScreenRect(std::nullopt, std::nullopt, std::nullopt, std::nullopt), Rect{});
}
