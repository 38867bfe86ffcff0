// The first-run window and its guide offscreen, on a fake clock, with the real permission provider
// under its environment overrides: when the window shows, how it follows a permission turning
// granted, what row clicks start, the guide's replacement and fade, and the Wayland-only refusal.
#include "app/home/OnboardingWindow.h"
#include "app/home/PermissionGuide.h"

#include "app/controls/ReduceMotion.h"
#include "app/controls/Theme.h"
#include "app/core/WorkerPool.h"
#include "app/recording-surfaces/SurfaceClock.h"
#include "platform/system/Permissions.h"
#include "support/ScopedEnvironment.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMimeData>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

namespace brimlark {
namespace {

using R = OnboardingRequirement;
using brimlark::testing::ScopedEnvironment;

// Fixture for the window and guide tests. Permission checks run on the worker pool and their
// answers come back as events on the main thread, while delays run on the fake clock. A test
// therefore changes an override, moves the clock with advance() and reads the widgets only after
// settle() has delivered the answers. No event loop runs by itself between these steps.
class OnboardingWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every check answers from an override unless a test lifts one, so no test waits for a
        // sound server or opens a camera.
        environment.set("BRIMLARK_PERMISSION_SCREEN", "denied");
        // The four overrides differ on purpose, so one launch shows three row states: denied gives
        // needed, granted gives granted, and notDetermined gives pending.
        environment.set("BRIMLARK_PERMISSION_ACCESSIBILITY", "granted");
        environment.set("BRIMLARK_PERMISSION_MICROPHONE", "notDetermined");
        environment.set("BRIMLARK_PERMISSION_CAMERA", "denied");
        services.permissions = &platform::systemPermissions();
        services.clock = &clock;
        services.workers = &pool;
        // Counts the calls, so a test can tell that a click reached the settings step even though
        // the launch reports failure.
        services.openSettings = [this] {
            ++settingsOpened;
            return false;  // no settings program here; the guide follows all the same
        };
        services.appIcon = QIcon();
        services.dragUrl = QUrl::fromLocalFile("/usr/share/applications/brimlark.desktop");
    }
    void TearDown() override {
        // The window and guide are reached through static accessors, not owned by the fixture, so
        // they would still be found by the next test. They are closed and settled here, while the
        // clock, pool and services they were given still exist.
        if (auto* guide = PermissionGuide::current()) guide->close();
        if (auto* window = OnboardingWindow::shared()) window->close();
        settle();
    }

    // Lets the worker's answers reach the main thread.
    void settle() {
        // The order matters: waiting first makes sure the workers have finished and queued their
        // answers, and only then can processing events deliver them.
        pool.waitForDone();
        QCoreApplication::processEvents();
        // Outside a running event loop, processEvents() leaves deleteLater() requests pending, so
        // they are sent explicitly. Tests that expect a QPointer to turn null depend on this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void advance(double seconds) {
        // Moving the clock may start a new check on a worker; the settle that follows brings its
        // answer back before the test looks.
        clock.advance(seconds);
        settle();
    }
    std::optional<bool> show() {
        // Stays empty if the callback never runs. An empty optional equals neither true nor false,
        // so a missing answer fails the comparison in either kind of test.
        std::optional<bool> shown;
        // The callback writes to a local by reference, so the answer has to arrive during the
        // settles below, before this function returns.
        OnboardingWindow::showIfNeeded(services, [&](bool answer) { shown = answer; });
        settle();
        settle();  // the window's first check, started when it was made
        return shown;
    }

    // Members are destroyed in reverse order: services goes before the pool and clock it points
    // to, and the environment goes last.
    ScopedEnvironment environment;
    FakeSurfaceClock clock;
    WorkerPool pool{2};
    OnboardingServices services;
    int settingsOpened = 0;
};

TEST_F(OnboardingWindowTest, ScreenGrantedShowsNoWindow) {
    environment.set("BRIMLARK_PERMISSION_SCREEN", "granted");
    EXPECT_EQ(show(), false);
    EXPECT_EQ(OnboardingWindow::shared(), nullptr);
}

TEST_F(OnboardingWindowTest, NeededWaitsForScreenThenEnablesContinueAndStaysOpen) {
    ASSERT_EQ(show(), true);
    OnboardingWindow* window = OnboardingWindow::shared();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Welcome to Brimlark");
    EXPECT_EQ(window->size(), QSize(520, 620));
    EXPECT_FALSE(window->continueButton()->isEnabled());
    EXPECT_EQ(window->continueButton()->look().background, whiteAlpha(0.08));
    EXPECT_EQ(window->continueButton()->look().text, whiteAlpha(0.5));
    EXPECT_EQ(window->footer()->text().toStdString(), kOnboardingRequiredFooter);
    EXPECT_EQ(window->row(R::screenRecording)->status().state, RowState::needed);
    EXPECT_EQ(window->row(R::accessibility)->status().state, RowState::granted);
    EXPECT_EQ(window->row(R::microphone)->status().state, RowState::pending);
    EXPECT_EQ(window->row(R::camera)->status().state, RowState::needed);

    // Only the screen permission changes here. The microphone is still undecided and the camera
    // still denied, so Continue becoming enabled shows that the optional rows do not hold it back.
    environment.set("BRIMLARK_PERMISSION_SCREEN", "granted");
    // Nothing tells the window about the change; it finds out by checking again as the clock
    // moves.
    advance(1.0);
    EXPECT_TRUE(window->continueButton()->isEnabled());
    EXPECT_EQ(window->continueButton()->look().background, onboardingOrange());
    EXPECT_EQ(window->footer()->text().toStdString(), kOnboardingReadyFooter);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(OnboardingWindow::shared(), window);

    // A later launch that finds the screen granted closes it.
    EXPECT_EQ(show(), false);
    EXPECT_EQ(OnboardingWindow::shared(), nullptr);
}

// What a reader of the window hears: every row's tag and subtitle, each whole.
TEST_F(OnboardingWindowTest, EveryRowsTagAndSubtitleReachAssistiveTechnology) {
    ASSERT_EQ(show(), true);
    OnboardingWindow* window = OnboardingWindow::shared();
    ASSERT_NE(window, nullptr);
    QStringList names;
    // A std::function rather than a plain lambda, because the body calls itself by name to walk
    // the whole accessibility tree.
    const std::function<void(QAccessibleInterface*)> collect = [&](QAccessibleInterface* element) {
        if (!element) return;
        if (const QString name = element->text(QAccessible::Name); !name.isEmpty()) names << name;
        for (int i = 0; i < element->childCount(); ++i) collect(element->child(i));
    };
    collect(QAccessible::queryAccessibleInterface(window));
    // The count matches whole strings, so a tag joined to other text would count as 0 and one
    // announced twice would be too many. One required and three optional tags make up the four
    // rows.
    EXPECT_EQ(names.count("REQUIRED"), 1);
    EXPECT_EQ(names.count("OPTIONAL"), 3);
    for (R requirement : kOnboardingRequirements)
        EXPECT_EQ(names.count(requirementLook(requirement).subtitle), 1) << requirementLook(requirement).subtitle.toStdString();
}

TEST_F(OnboardingWindowTest, SecondCallReusesTheWindowAndClosingClearsIt) {
    ASSERT_EQ(show(), true);
    // QPointer becomes null when the window is destroyed, which lets the check after closing tell
    // deletion from mere hiding.
    QPointer<OnboardingWindow> first = OnboardingWindow::shared();
    ASSERT_EQ(show(), true);
    EXPECT_EQ(OnboardingWindow::shared(), first.data());

    // Closed while a check is on its way: the answer is dropped with the window.
    first->refreshStates();
    first->close();
    // shared() is cleared by close() itself, before any event runs; the object is deleted only in
    // the settle that follows.
    EXPECT_EQ(OnboardingWindow::shared(), nullptr);
    settle();
    EXPECT_TRUE(first.isNull());
    ASSERT_EQ(show(), true);
    EXPECT_NE(OnboardingWindow::shared(), nullptr);
}

TEST_F(OnboardingWindowTest, RowClicks) {
    // Set before show(), so that the window's first check already finds the camera undecided
    // instead of the fixture's denied.
    environment.set("BRIMLARK_PERMISSION_CAMERA", "notDetermined");  // no camera connected yet
    ASSERT_EQ(show(), true);
    OnboardingWindow* window = OnboardingWindow::shared();
    ASSERT_EQ(window->row(R::camera)->status().state, RowState::pending);

    // Nothing on X11 asks for the camera: its undecided row opens the settings and the camera guide
    // (/dev/video, the "video" group) as the other rows do.
    window->openSettings(R::camera);
    EXPECT_EQ(settingsOpened, 1);
    advance(0.4);
    ASSERT_NE(PermissionGuide::current(), nullptr);
    EXPECT_EQ(PermissionGuide::current()->requirement(), R::camera);

    // A granted row still opens the settings, and its guide comes 0.4 s later.
    window->openSettings(R::accessibility);
    EXPECT_EQ(settingsOpened, 2);
    // 0.39 s and then 0.01 s reach the 0.4 s delay exactly. Until then the camera guide from the
    // previous click has to stay open.
    advance(0.39);
    ASSERT_NE(PermissionGuide::current(), nullptr);
    EXPECT_EQ(PermissionGuide::current()->requirement(), R::camera) << "not yet replaced";
    advance(0.01);
    ASSERT_NE(PermissionGuide::current(), nullptr);
    EXPECT_EQ(PermissionGuide::current()->requirement(), R::accessibility);

    // Two quick clicks: one guide, the last one's.
    window->openSettings(R::camera);
    // The clock does not move between the two clicks, so the first click's guide is still waiting
    // when the second one replaces it.
    window->openSettings(R::screenRecording);
    advance(0.4);
    ASSERT_NE(PermissionGuide::current(), nullptr);
    EXPECT_EQ(PermissionGuide::current()->requirement(), R::screenRecording);
    // current() can name only one guide, so a forgotten one would go unnoticed. Counting the
    // visible top-level widgets finds it, and skips closed guides that are not yet deleted.
    int guides = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<PermissionGuide*>(top) && top->isVisible()) ++guides;
    EXPECT_EQ(guides, 1);
}

TEST_F(OnboardingWindowTest, NewGuideReplacesTheOpenOne) {
    // Calling present() directly skips the row click and its 0.4 s delay.
    QPointer<PermissionGuide> accessibility = PermissionGuide::present(R::accessibility, services);
    PermissionGuide* microphone = PermissionGuide::present(R::microphone, services);
    settle();
    // The replaced guide may be deleted already or only hidden; the null test comes first so that
    // a deleted one is not dereferenced.
    EXPECT_TRUE(accessibility.isNull() || !accessibility->isVisible());
    EXPECT_EQ(PermissionGuide::current(), microphone);
    EXPECT_TRUE(microphone->isVisible());
    EXPECT_EQ(microphone->size(), kGuideSize);
}

TEST_F(OnboardingWindowTest, GrantedGuideFadesAtItsFirstCheckThenCloses) {
    environment.set("BRIMLARK_PERMISSION_MICROPHONE", "granted");
    QPointer<PermissionGuide> guide = PermissionGuide::present(R::microphone, services);
    // The permission is granted from the start, yet the guide stays unfaded at 0.79 s: its first
    // check comes at 0.8 s.
    advance(0.79);
    EXPECT_FALSE(guide->isFading());
    advance(0.01);
    ASSERT_FALSE(guide.isNull());
    EXPECT_TRUE(guide->isFading());
    EXPECT_TRUE(guide->isVisible());
    // The fade starts at 0.80 s. The guide is still visible at 0.97 s and gone at 0.98 s, so the
    // fade lasts 0.18 s.
    advance(0.17);
    ASSERT_FALSE(guide.isNull());
    EXPECT_TRUE(guide->isVisible());
    advance(0.01);
    EXPECT_TRUE(guide.isNull() || !guide->isVisible());
    EXPECT_EQ(PermissionGuide::current(), nullptr);
}

TEST_F(OnboardingWindowTest, GrantedGuideClosesAtOnceWithReducedMotion) {
    ReduceMotionProvider::Override reduced(true);
    environment.set("BRIMLARK_PERMISSION_MICROPHONE", "granted");
    QPointer<PermissionGuide> guide = PermissionGuide::present(R::microphone, services);
    // The same 0.8 s that only starts the fade in the test above is enough here to close the
    // guide.
    advance(0.8);
    EXPECT_TRUE(guide.isNull() || !guide->isVisible());
    EXPECT_EQ(PermissionGuide::current(), nullptr);
}

TEST_F(OnboardingWindowTest, EachGuideShowsItsWholeTextInsideTheCard) {
    for (const R requirement : kOnboardingRequirements) {
        PermissionGuide* guide = PermissionGuide::present(requirement, services);
        settle();
        const RequirementLook& look = requirementLook(requirement);
        QStringList shown;
        for (QLabel* label : guide->findChildren<QLabel*>()) {
            shown << label->text();
            const QRect place = label->geometry();
            EXPECT_TRUE(guide->rect().contains(place)) << label->text().toStdString();
            if (label->wordWrap()) {
                // A wrapped label needs this much height at its actual width; any less would cut
                // off its last lines.
                EXPECT_GE(place.height(), label->heightForWidth(place.width())) << label->text().toStdString();
            }
        }
        // Comparing the full list also fixes the order, title before body, and rules out any
        // further label.
        EXPECT_EQ(shown, (QStringList{look.guideTitle, look.guideBody}));
        EXPECT_EQ(guide->size(), kGuideSize) << look.guideTitle.toStdString();
        guide->close();
        settle();
    }
}

TEST_F(OnboardingWindowTest, IconDragCarriesOneFileUrl) {
    PermissionGuide* guide = PermissionGuide::present(R::screenRecording, services);
    // Reads the drag's data directly, so no mouse events or running drag are needed.
    const auto data = guide->appIcon()->dragData();
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_TRUE(data->urls().front().isLocalFile());
    EXPECT_EQ(data->urls().front(), services.dragUrl);
}

TEST_F(OnboardingWindowTest, ProblemsTheWindowExplains) {
    struct Case {
        const char* name;
        // An empty value removes the override, so the real check runs and sees the session
        // variables set below.
        std::optional<QByteArray> screenOverride;
        bool waylandOnly;
        std::string footerPart;
    };
    const Case cases[] = {
        {"Wayland only", std::nullopt, true, "Log in to an X11 session"},
        {"not a state", QByteArray("yes"), false, "BRIMLARK_PERMISSION_SCREEN must be granted"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that one case's variables, such as the missing DISPLAY, do
        // not carry over into the next.
        ScopedEnvironment scoped;
        scoped.set("BRIMLARK_PERMISSION_SCREEN", c.screenOverride);
        if (c.waylandOnly) {
            scoped.set("DISPLAY", std::nullopt);
            scoped.set("WAYLAND_DISPLAY", "wayland-0");
        }
        settingsOpened = 0;
        ASSERT_EQ(show(), true) << c.name;
        OnboardingWindow* window = OnboardingWindow::shared();
        EXPECT_EQ(window->row(R::screenRecording)->status().state, RowState::needed) << c.name;
        EXPECT_FALSE(window->continueButton()->isEnabled()) << c.name;
        EXPECT_NE(window->footer()->text().toStdString().find(c.footerPart), std::string::npos)
            << c.name << ": " << window->footer()->text().toStdString();
        // No setting can change it: the row opens nothing and no guide follows.
        window->openSettings(R::screenRecording);
        // Longer than the 0.4 s guide delay, so a guide that had been scheduled would be open by
        // now.
        advance(0.5);
        EXPECT_EQ(settingsOpened, 0) << c.name;
        EXPECT_EQ(PermissionGuide::current(), nullptr) << c.name;
        // An open window would be reused by the next show(), so each case closes its own and
        // starts with a new one.
        window->close();
        settle();
    }
}

} // namespace
} // namespace brimlark
