#pragma once
// The first-run window's services as the application runs it: the system's permission answers,
// the real clock and worker pool, the desktop's privacy settings and the application's icon.

#include "app/home/OnboardingServices.h"

namespace brimlark {
OnboardingServices onboardingServices();
}
