/*
 * Turns the permission provider's answers into what the onboarding window and its guide card show,
 * without touching a widget. checkRequirement() asks the provider about one requirement and passes
 * the answer to rowStatusFor(), or a thrown error to rowStatusForError(). The resulting RowStatus
 * feeds the other rules: continueAndFooter() reads all four, rowClick() a single one, and
 * indicatorLook() just its state. Nothing is remembered between calls, but several lookups rely on
 * the order of OnboardingRequirement.
 */
#include "app/home/PermissionOnboardingRules.h"

#include "app/controls/Theme.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

namespace brimlark {

// The enumerator's value is the index into the table, so the entries must stay in the order of
// OnboardingRequirement, and a new requirement needs an entry at its own place. The table is
// static, so the returned reference stays valid after the call.
const RequirementLook& requirementLook(OnboardingRequirement requirement) {
    // The tints are the dark appearance's blue, orange, pink and purple. The subtitles and the guide
    // texts say how each access works here: an X11 desktop has no list of allowed applications to add
    // Brimlark to, and nothing asks the user for the microphone or the camera.
    static const std::array<RequirementLook, 4> looks = {{
        {"rectangle.inset.filled", QColor(10, 132, 255), "Screen Recording",
         "So Brimlark can capture your screen and windows.", "REQUIRED", "Screen recording needs an X11 session",
         "Brimlark reads the screen through the X server; there is no switch to turn on. If this stays red, log "
         "out, choose an X11 (Xorg) session at the login screen and start Brimlark again. We'll close this "
         "window the moment it works."},
        {"accessibility", QColor(255, 159, 10), "Accessibility",
         "Global shortcuts and window-following — nothing to allow on X11.", "OPTIONAL",
         "Shortcuts come with the X11 session",
         "Global shortcuts and window-following use the same X11 connection as screen recording, so there is "
         "nothing more to allow. If another program already uses a shortcut, pick a different one in Brimlark's "
         "Keyboard settings."},
        {"mic.fill", QColor(255, 55, 95), "Microphone", "Used only when you record with a mic — through the sound server.",
         "OPTIONAL", "The microphone comes through the sound server",
         "Brimlark records from PulseAudio (or PipeWire's PulseAudio service). Make sure it is running, then check "
         "in your desktop's sound settings that the microphone is connected, chosen as input and not muted. "
         "We'll close this window the moment Brimlark hears it."},
        {"video.fill", QColor(191, 90, 242), "Camera", "Used only when you enable the webcam bubble — opens /dev/video.",
         "OPTIONAL", "Cameras are the /dev/video devices",
         "Brimlark opens the camera at /dev/video*. If it is refused, add yourself to the \u201cvideo\u201d group "
         "(sudo usermod -aG video $USER), then log out and back in. We'll close this window the moment the "
         "camera opens."},
    }};
    return looks[static_cast<std::size_t>(requirement)];
}

platform::PermissionKind permissionKindFor(OnboardingRequirement requirement) {
    switch (requirement) {
    case OnboardingRequirement::screenRecording: return platform::PermissionKind::screenRecording;
    case OnboardingRequirement::accessibility: return platform::PermissionKind::accessibility;
    case OnboardingRequirement::microphone: return platform::PermissionKind::microphone;
    case OnboardingRequirement::camera: return platform::PermissionKind::camera;
    }
    // Reached only by a value outside the enumeration. With no default label above, a compiler can
    // warn when a new enumerator has no case.
    return platform::PermissionKind::screenRecording;
}

// The match is exact and case-sensitive: "screen" is accepted, "Screen" and "screenRecording" give
// nullopt.
std::optional<OnboardingRequirement> requirementNamed(const std::string& name) {
    if (name == "screen") return OnboardingRequirement::screenRecording;
    if (name == "accessibility") return OnboardingRequirement::accessibility;
    if (name == "microphone") return OnboardingRequirement::microphone;
    if (name == "camera") return OnboardingRequirement::camera;
    return std::nullopt;
}

RowStatus rowStatusFor(OnboardingRequirement requirement, const platform::PermissionStatus& status, bool forced) {
    using platform::PermissionState;
    RowStatus row;
    row.detail = status.detail;
    if (status.state == PermissionState::granted) {
        row.state = RowState::granted;
        // A provider may add a detail even to a grant; it is dropped because the field holds the
        // reason for a missing access.
        row.detail.clear();
        return row;
    }
    const bool askedOnDemand =
        requirement == OnboardingRequirement::microphone || requirement == OnboardingRequirement::camera;
    // Only the microphone and the camera can be pending: an undecided camera becomes pending, a
    // denied camera needed, and an undecided accessibility needed as well.
    row.state = askedOnDemand && status.state == PermissionState::notDetermined ? RowState::pending : RowState::needed;
    // A screen recording state forced through the override variable is not counted as refused, so
    // rowClick() still opens the settings and the guide for it.
    row.refused = requirement == OnboardingRequirement::screenRecording && !forced;
    return row;
}

// The failed flag puts this message in the footer through continueAndFooter() and makes rowClick()
// do nothing.
RowStatus rowStatusForError(const std::string& message) {
    return {.state = RowState::needed, .detail = message, .failed = true, .refused = false};
}

ContinueAndFooter continueAndFooter(const OnboardingStatuses& statuses) {
    // Index 0 is screen recording, by the order of kOnboardingRequirements in which
    // checkAllRequirements() fills the array.
    const RowStatus& screen = statuses[0];
    ContinueAndFooter result{.continueEnabled = screen.state == RowState::granted, .footer = {}};
    // The first failed row in display order supplies the footer, whatever the button does: with
    // screen recording granted and the camera check failed, Continue is enabled above the camera's
    // error.
    const auto failed = std::find_if(statuses.begin(), statuses.end(), [](const RowStatus& row) { return row.failed; });
    if (failed != statuses.end())
        result.footer = failed->detail;
    else if (screen.refused && !screen.detail.empty())
        result.footer = screen.detail;
    else
        result.footer = result.continueEnabled ? kOnboardingReadyFooter : kOnboardingRequiredFooter;
    return result;
}

RowClick rowClick(const RowStatus& row) {
    if (row.failed || row.refused) return {};
    // Nothing on X11 asks the user, so an undecided row (no camera yet) is not left to a prompt that
    // never comes: every row checks again and shows its settings and its guide.
    return {.request = true, .openSettings = true, .showGuide = true};
}

QPoint guidePlacement(const std::optional<QRect>& availableGeometry) {
    // Middle in doubles: a QRect's center() rounds an even width down by one.
    const double middleX = availableGeometry ? availableGeometry->x() + availableGeometry->width() / 2.0 : 500.0;
    const double middleY = availableGeometry ? availableGeometry->y() + availableGeometry->height() / 2.0 : 400.0;
    // On a 1920 x 1080 area at the origin this gives 960 - 320 - 280 = 360, and y is 540 - 180 =
    // 360. On one 1024 wide, 512 - 600 is negative and x becomes 24; without a screen the result
    // is (24, 220).
    const int x = std::max(24, static_cast<int>(middleX) - kGuideSize.width() - 280);
    const int y = static_cast<int>(middleY - kGuideSize.height() / 2.0);
    return {x, y};
}

} // namespace brimlark

namespace brimlark {

// About (255, 123, 51) in 8-bit values.
QColor onboardingOrange(double alpha) { return QColor::fromRgbF(1.0f, 0.482f, 0.2f, static_cast<float>(alpha)); }

// A missing screen recording is marked in red because it holds back the Continue button; the
// optional rows get a faint white cross instead.
IndicatorLook indicatorLook(OnboardingRequirement requirement, RowState state) {
    switch (state) {
    case RowState::granted: return {"checkmark.circle.fill", onboardingOrange(), true};
    case RowState::needed:
        return {"xmark.circle.fill",
                requirement == OnboardingRequirement::screenRecording ? QColor(255, 69, 58) : whiteAlpha(0.35), false};
    case RowState::pending: return {"circle", whiteAlpha(0.4), false};
    }
    return {};
}

ContinueButtonLook continueButtonLook(bool enabled) {
    return enabled ? ContinueButtonLook{onboardingOrange(), Qt::white}
                   : ContinueButtonLook{whiteAlpha(0.08), whiteAlpha(0.5)};
}

RowStatus checkRequirement(platform::PermissionProvider& provider, OnboardingRequirement requirement, bool ask) {
    const platform::PermissionKind kind = permissionKindFor(requirement);
    try {
        // Only request() may ask the user; the repeated checks leave `ask` false and just read the
        // state.
        const platform::PermissionStatus status = ask ? provider.request(kind) : provider.status(kind);
        const std::string variable = platform::permissionOverrideVariable(kind);
        const char* forced = std::getenv(variable.c_str());
        // A variable that is set but empty does not count as forced, hence the look at the first
        // character after the null test.
        return rowStatusFor(requirement, status, forced && *forced);
    } catch (const std::exception& error) {
        // Turning the exception into a row here lets checkAllRequirements() go on with the
        // remaining requirements.
        return rowStatusForError(error.what());
    }
}

// The checks run one after another, so the call blocks for the sum of their times.
OnboardingStatuses checkAllRequirements(platform::PermissionProvider& provider) {
    OnboardingStatuses statuses;
    for (std::size_t i = 0; i < kOnboardingRequirements.size(); ++i)
        statuses[i] = checkRequirement(provider, kOnboardingRequirements[i]);
    return statuses;
}

} // namespace brimlark
