#pragma once
// What the first-run window and its guide use from the rest of the application, handed in by the
// shell (or a test): the permission answers, the clock of its polls, the worker pool of its
// checks, the desktop's settings and the application's icon.

#include <QIcon>
#include <QUrl>

#include <functional>

namespace brimlark {

namespace platform {
class PermissionProvider;
}
class SurfaceClock;
class WorkerPool;

struct OnboardingServices {
    platform::PermissionProvider* permissions = nullptr;
    SurfaceClock* clock = nullptr;
    WorkerPool* workers = nullptr;
    // Opens the desktop's privacy settings; whether something was opened.
    std::function<bool()> openSettings;
    QIcon appIcon;
    // What dragging the guide's icon carries: a file URL.
    QUrl dragUrl;
};

// The installed brimlark.desktop when there is one, else this executable.
QUrl installedApplicationUrl();

} // namespace brimlark
