#include "SecondStart.h"

#include <QSocketNotifier>

#include <thread>

namespace brimlark {

namespace {
// One try's wait for the running copy's answer; it answers from its event loop at once.
constexpr auto kAskTimeout = std::chrono::milliseconds(400);
constexpr auto kRetryPause = std::chrono::milliseconds(50);
} // namespace

bool takesTheInstanceLock(const LaunchSwitch& chosen) {
    return chosen.kind != LaunchSwitch::Kind::selfTest && chosen.kind != LaunchSwitch::Kind::reviewSmokeTest;
}

SecondStartOutcome claimOrHandOver(const std::filesystem::path& dataFolder, const LaunchSwitch& chosen,
                                   std::chrono::milliseconds patience) {
    const auto paths = platform::SingleInstance::pathsFor(dataFolder);
    const bool settings = chosen.kind == LaunchSwitch::Kind::showSettings;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (true) {
        try {
            auto instance = platform::SingleInstance::claim(paths);
            if (!instance.isRunningElsewhere()) return {.instance = std::move(instance)};
        } catch (const std::exception& error) {
            return {.line = std::string("Brimlark: cannot tell whether another copy runs (") + error.what() +
                            "); starting anyway.\n"};
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        const auto answer = platform::SingleInstance::ask(paths.socket, settings ? kShowSettingsRequest : kShowRequest,
                                                          std::min(left, kAskTimeout));
        if (answer == kShownReply)
            return {.exitStatus = 0,
                    .line = settings ? "Brimlark is already running: showed its settings.\n"
                                     : "Brimlark is already running: showed its window.\n"};
        std::this_thread::sleep_for(kRetryPause);
    }
    return {.exitStatus = 1,
            .line = "Brimlark is already running but did not answer. Quit it from its menu (or end its process), "
                    "then start Brimlark again.\n"};
}

SecondStartListener::SecondStartListener(platform::SingleInstance instance,
                                         std::function<std::string(const std::string&)> handle, QObject* parent)
    : QObject(parent), instance_(std::move(instance)), handle_(std::move(handle)) {
    if (instance_.listeningDescriptor() < 0) return;
    notifier_ = new QSocketNotifier(instance_.listeningDescriptor(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { serveWaiting(); });
}

SecondStartListener::~SecondStartListener() {
    // The notifier goes before the socket it watches closes.
    delete notifier_;
    notifier_ = nullptr;
}

void SecondStartListener::serveWaiting() {
    while (auto request = instance_.acceptRequest()) {
        const std::string answer = handle_ ? handle_(request->line) : std::string();
        platform::SingleInstance::reply(*request, answer);
    }
}

} // namespace brimlark
