#pragma once
// The decisions of the first-run permission window and its guide card, free of widgets: what each
// listed permission is called and how it looks, which state a row shows for what the system
// answers, when the window lets the user go on and what its footer says, what a row click does,
// and where the guide card goes.

#include "platform/system/Permissions.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <optional>
#include <string>

namespace brimlark {

// In display order; only screen recording is required.
enum class OnboardingRequirement { screenRecording, accessibility, microphone, camera };
inline constexpr std::array<OnboardingRequirement, 4> kOnboardingRequirements = {
    OnboardingRequirement::screenRecording, OnboardingRequirement::accessibility, OnboardingRequirement::microphone,
    OnboardingRequirement::camera};

// What a row shows; pending: nothing has been decided yet.
enum class RowState { granted, needed, pending };

struct RequirementLook {
    QString symbol;
    QColor tint;
    QString title;
    QString subtitle;
    QString pill;
    // The guide card: what is true of this access on an X11 desktop, and the steps a user can take.
    QString guideTitle;
    QString guideBody;
};

const RequirementLook& requirementLook(OnboardingRequirement requirement);
platform::PermissionKind permissionKindFor(OnboardingRequirement requirement);
// "screen", "accessibility", "microphone", "camera": the names the demo tool takes.
std::optional<OnboardingRequirement> requirementNamed(const std::string& name);

// What one status check found for a row.
struct RowStatus {
    RowState state = RowState::needed;
    // Why it is not granted: the provider's reason, or its error for an unreadable override.
    std::string detail;
    // The provider could not answer (an override that is not a state).
    bool failed = false;
    // Not granted and no setting can change it: screen recording refused by the session itself
    // (no X display, or an X server that will not be read), not a state forced for a test.
    bool refused = false;
};

// The row for the provider's answer. Screen recording and accessibility are granted or needed;
// the microphone and camera are pending while the system has decided nothing.
RowStatus rowStatusFor(OnboardingRequirement requirement, const platform::PermissionStatus& status, bool forced);
// The row when the provider threw: needed, with its message.
RowStatus rowStatusForError(const std::string& message);

using OnboardingStatuses = std::array<RowStatus, 4>;

inline constexpr const char* kOnboardingReadyFooter = "You're all set — Brimlark is ready to go.";
inline constexpr const char* kOnboardingRequiredFooter =
    "Screen Recording is required to start. Accessibility (shortcuts + window-following), Microphone, and Camera "
    "are optional.";

struct ContinueAndFooter {
    bool continueEnabled = false;
    std::string footer;
};
// Continue is enabled exactly when screen recording is granted. The footer gives a provider's
// error first, then the session's refusal of screen recording, else the ready or required sentence.
ContinueAndFooter continueAndFooter(const OnboardingStatuses& statuses);

struct RowClick {
    bool request = false;       // ask the provider (then refresh the rows)
    bool openSettings = false;  // the desktop's privacy settings
    bool showGuide = false;     // the guide card, 0.4 s later
};
// A click on a row, from the state it shows. A row refused by the session or broken by an error:
// nothing, since no setting helps. Otherwise check again, the settings and the guide, whatever the
// state (a granted row's guide closes itself at its check).
RowClick rowClick(const RowStatus& row);

inline constexpr QSize kGuideSize{320, 360};
// The guide's top-left: left of the screen's middle, 24 from the left edge at least, vertically
// centred; without a screen, as if its middle were (500, 400).
QPoint guidePlacement(const std::optional<QRect>& availableGeometry);

} // namespace brimlark

namespace brimlark {

// The orange of granted rows, the continue button and the guide's hint.
QColor onboardingOrange(double alpha = 1.0);

struct IndicatorLook {
    QString symbol;
    QColor tint;
    bool orangeBorder = false;  // the row's outline, granted rows only
};
IndicatorLook indicatorLook(OnboardingRequirement requirement, RowState state);

struct ContinueButtonLook {
    QColor background;
    QColor text;
};
ContinueButtonLook continueButtonLook(bool enabled);

// Checks one requirement with the provider (asking first when `ask`), turning a provider error
// into a needed row. Blocking (the sound-server check can take seconds): a worker's job.
RowStatus checkRequirement(platform::PermissionProvider& provider, OnboardingRequirement requirement, bool ask = false);
OnboardingStatuses checkAllRequirements(platform::PermissionProvider& provider);

} // namespace brimlark
