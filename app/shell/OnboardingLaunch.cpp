/*
 * Gathers the shared permission, clock and worker objects by address, so the receiver does not own
 * them, and fetches the icon and drag address anew on each call.
 */
#include "app/shell/OnboardingLaunch.h"

#include "app/core/WorkerPool.h"
#include "app/recording-surfaces/SurfaceClock.h"
#include "app/shell/BrimlarkIcon.h"
#include "app/shell/DesktopActions.h"
#include "platform/system/Permissions.h"

namespace brimlark {

OnboardingServices onboardingServices() {
    return {.permissions = &platform::systemPermissions(),
            .clock = &SurfaceClock::system(),
            .workers = &WorkerPool::shared(),
            .openSettings = [] { return openPrivacySettings(); },
            .appIcon = brimlarkIcon(),
            .dragUrl = installedApplicationUrl()};
}

} // namespace brimlark
