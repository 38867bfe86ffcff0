// The first-run window's decisions as tables: the row a provider answer gives, the continue and
// footer rule, what a row click does, and where the guide card goes.
#include "app/home/PermissionOnboardingRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brimlark {
namespace {

using platform::PermissionState;
using R = OnboardingRequirement;

// The same answer reads differently by requirement: notDetermined gives pending for the microphone
// and camera but needed for screen recording and accessibility. In this table only an unforced
// denial of screen recording sets refused; with forced true, the identical denial is an ordinary
// needed row.
TEST(PermissionOnboardingRules, RowStatePerRequirement) {
    struct Case {
        R requirement;
        PermissionState answer;
        bool forced;
        RowState state;
        bool refused;
    };
    const Case cases[] = {
        {R::screenRecording, PermissionState::granted, false, RowState::granted, false},
        {R::screenRecording, PermissionState::denied, false, RowState::needed, true},  // the session refuses
        {R::screenRecording, PermissionState::denied, true, RowState::needed, false},
        {R::screenRecording, PermissionState::notDetermined, true, RowState::needed, false},
        {R::accessibility, PermissionState::notDetermined, true, RowState::needed, false},
        {R::accessibility, PermissionState::granted, false, RowState::granted, false},
        {R::microphone, PermissionState::granted, false, RowState::granted, false},
        {R::microphone, PermissionState::denied, false, RowState::needed, false},
        {R::microphone, PermissionState::restricted, true, RowState::needed, false},
        {R::microphone, PermissionState::notDetermined, true, RowState::pending, false},
        {R::camera, PermissionState::notDetermined, false, RowState::pending, false},  // no camera
        {R::camera, PermissionState::denied, false, RowState::needed, false},          // EACCES
    };
    for (const Case& c : cases) {
        // The reason text is empty for a granted answer and "why" for the rest. It only completes
        // the answer, as no check here looks at it.
        const RowStatus row = rowStatusFor(c.requirement, {c.answer, c.answer == PermissionState::granted ? "" : "why"},
                                           c.forced);
        EXPECT_EQ(row.state, c.state) << static_cast<int>(c.requirement) << " " << static_cast<int>(c.answer);
        EXPECT_EQ(row.refused, c.refused) << static_cast<int>(c.requirement) << " " << static_cast<int>(c.answer);
        // The failed flag is kept for rowStatusForError, so no provider answer, not even a
        // refusal, may set it.
        EXPECT_FALSE(row.failed);
    }
    // An error shares the needed state with an ordinary missing grant, so failed is the one flag
    // that tells them apart here.
    const RowStatus broken = rowStatusForError("BRIMLARK_PERMISSION_SCREEN must be granted …");
    EXPECT_EQ(broken.state, RowState::needed);
    EXPECT_TRUE(broken.failed);
}

TEST(PermissionOnboardingRules, ContinueAndFooter) {
    // The two flags are positional and easy to swap: the third value marks a failed lookup, the
    // fourth a refusal.
    const RowStatus granted{RowState::granted, "", false, false};
    const RowStatus forcedNeeded{RowState::needed, "Forced by BRIMLARK_PERMISSION_SCREEN.", false, false};
    const RowStatus refused{RowState::needed, "Log in to an X11 session.", false, true};
    const RowStatus broken{RowState::needed, "BRIMLARK_PERMISSION_MICROPHONE must be …", true, false};
    const RowStatus pending{RowState::pending, "", false, false};
    struct Case {
        OnboardingStatuses statuses;
        bool enabled;
        std::string footer;
    };
    // The first status alone decides Continue: granted there enables it even with needed, pending
    // or broken rows after it. The footer has its own order: a broken row's message wins over a
    // refusal's, and a refusal's over the fixed required text. In the last case the refused first
    // row keeps Continue off while the footer shows the microphone error.
    const Case cases[] = {
        {{granted, forcedNeeded, pending, pending}, true, kOnboardingReadyFooter},
        {{forcedNeeded, granted, granted, granted}, false, kOnboardingRequiredFooter},
        {{refused, granted, granted, granted}, false, "Log in to an X11 session."},
        {{granted, granted, broken, granted}, true, "BRIMLARK_PERMISSION_MICROPHONE must be …"},
        {{refused, granted, broken, granted}, false, "BRIMLARK_PERMISSION_MICROPHONE must be …"},
    };
    for (const Case& c : cases) {
        const ContinueAndFooter rule = continueAndFooter(c.statuses);
        EXPECT_EQ(rule.continueEnabled, c.enabled) << c.footer;
        EXPECT_EQ(rule.footer, c.footer);
    }
}

// The state alone does not decide a click. The needed, refused and broken rows share
// RowState::needed, yet either flag turns all three effects off.
TEST(PermissionOnboardingRules, RowClick) {
    const RowStatus granted{RowState::granted, "", false, false};
    const RowStatus needed{RowState::needed, "", false, false};
    const RowStatus pending{RowState::pending, "", false, false};
    const RowStatus refused{RowState::needed, "no X display", false, true};
    const RowStatus broken{RowState::needed, "not a state", true, false};
    struct Case {
        RowStatus row;
        bool request, settings, guide;
    };
    const Case cases[] = {
        {pending, true, true, true},  // no camera yet: nothing on X11 would ever ask
        {needed, true, true, true},
        {granted, true, true, true},  // a granted row still opens both
        {refused, false, false, false},  // no setting can grant it
        {broken, false, false, false},
    };
    for (const Case& c : cases) {
        const RowClick click = rowClick(c.row);
        // The label is only the state's number, so a failure prints the same label for the needed,
        // refused and broken rows; the flags have to be checked in the table.
        const auto label = std::to_string(static_cast<int>(c.row.state));
        EXPECT_EQ(click.request, c.request) << label;
        EXPECT_EQ(click.openSettings, c.settings) << label;
        EXPECT_EQ(click.showGuide, c.guide) << label;
    }
}

// The rows say what is true on X11: no permission to grant for shortcuts, nothing that asks for the
// microphone or the camera, and no second "Optional" beside the OPTIONAL tag.
TEST(PermissionOnboardingRules, RowSubtitlesSayWhatIsTrueOnX11) {
    for (R requirement : kOnboardingRequirements) {
        const std::string subtitle = requirementLook(requirement).subtitle.toStdString();
        // The search is case-sensitive, which is why "Asked" and "asked" are both listed.
        for (const char* untrue : {"Asked", "asked", "Optional", "permission", "Settings pane"})
            EXPECT_EQ(subtitle.find(untrue), std::string::npos) << untrue << " in " << subtitle;
    }
    // indexOf gives -1 when the text is absent, so these three lines require the words to be
    // present.
    EXPECT_NE(requirementLook(R::accessibility).subtitle.indexOf("X11"), -1);
    EXPECT_NE(requirementLook(R::microphone).subtitle.indexOf("sound server"), -1);
    EXPECT_NE(requirementLook(R::camera).subtitle.indexOf("/dev/video"), -1);
}

TEST(PermissionOnboardingRules, GuideTextsSayHowEachAccessWorksOnX11) {
    struct Case {
        R requirement;
        std::vector<const char*> truths;  // what the guide must name
    };
    // The quotes around "video" in the camera case are the curly ones, U+201C and U+201D. A guide
    // written with straight quotes would not match.
    const Case cases[] = {
        {R::screenRecording, {"X11", "log out"}},
        {R::accessibility, {"X11", "Keyboard settings"}},
        {R::microphone, {"PulseAudio", "sound settings"}},
        {R::camera, {"/dev/video", "\u201cvideo\u201d group", "log out and back in"}},
    };
    for (const Case& c : cases) {
        const RequirementLook& look = requirementLook(c.requirement);
        // Title and body are searched as one text, so a required word may stand in either. The
        // banned words match as plain substrings with their case: "list" also hits inside longer
        // words, while "Find " needs the capital and the space.
        const std::string text = (look.guideTitle + "\n" + look.guideBody).toStdString();
        for (const char* truth : c.truths) EXPECT_NE(text.find(truth), std::string::npos) << truth << " in " << text;
        // An X11 desktop has no list of allowed applications to find Brimlark in or drag it into.
        for (const char* untrue : {"list", "Drag", "Find "}) EXPECT_EQ(text.find(untrue), std::string::npos) << untrue;
    }
}

TEST(PermissionOnboardingRules, GuidePlacement) {
    struct Case {
        std::optional<QRect> screen;
        QPoint origin;
    };
    // The origin is the middle of the screen less 600 across and 180 down, with the left edge held
    // at 24. For 1920 x 1080 the middle is (960, 540), giving (360, 360). With the 27-pixel panel
    // the middle height is 553.5, giving 373. At 800 wide, 400 - 600 is negative, so 24 is used.
    // The second screen keeps its own offset: 1920 + 1280 - 600 = 2600.
    const Case cases[] = {
        {QRect(0, 0, 1920, 1080), {360, 360}},
        {QRect(0, 27, 1920, 1053), {360, 373}},           // a top panel
        {QRect(0, 0, 800, 600), {24, 120}},               // narrow: held at 24
        {QRect(1920, 0, 2560, 1440), {2600, 540}},        // a second screen to the right
        {std::nullopt, {24, 220}},                        // no screen: middle (500, 400)
    };
    for (const Case& c : cases) EXPECT_EQ(guidePlacement(c.screen), c.origin);
}

} // namespace
} // namespace brimlark
