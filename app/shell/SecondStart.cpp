#include "SecondStart.h"

#include <QSocketNotifier>

#include <algorithm>
#include <thread>
#include <unistd.h>

namespace brimlark {

namespace {
// One try's wait for the running copy's answer; it answers from its event loop at once.
constexpr auto kAskTimeout = std::chrono::milliseconds(400);
constexpr auto kRetryPause = std::chrono::milliseconds(50);
// How long the running copy keeps a connection that has not sent its whole line: a later start
// writes it at once.
constexpr auto kPeerPatience = std::chrono::milliseconds(500);
// Connections held open at once; past this the oldest is closed (it will retry or give up).
constexpr std::size_t kMostWaitingPeers = 32;

std::chrono::milliseconds leftUntil(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}
} // namespace

bool takesTheInstanceLock(const LaunchSwitch& chosen) {
    return chosen.kind != LaunchSwitch::Kind::selfTest && chosen.kind != LaunchSwitch::Kind::reviewSmokeTest;
}

SecondStartOutcome claimOrHandOver(const std::filesystem::path& dataFolder, const LaunchSwitch& chosen,
                                   HandOverPatience patience) {
    const auto paths = platform::SingleInstance::pathsFor(dataFolder);
    const bool settings = chosen.kind == LaunchSwitch::Kind::showSettings;
    const auto started = std::chrono::steady_clock::now();
    auto deadline = started + patience.unanswered;
    bool quitting = false;
    while (true) {
        try {
            auto instance = platform::SingleInstance::claim(paths);
            if (!instance.isRunningElsewhere()) {
                std::string line;
                if (!instance.listenError().empty())
                    line = "Brimlark runs alone: later starts can't hand over to it (" + instance.listenError() + ").\n";
                return {.line = std::move(line), .instance = std::move(instance)};
            }
        } catch (const std::exception& error) {
            return {.exitStatus = 1,
                    .line = std::string("Brimlark did not start: ") + error.what() +
                            "; it needs that file to keep to one running copy.\n"};
        }
        const auto left = leftUntil(deadline);
        if (left.count() <= 0) break;
        bool heldByAnotherUser = false;
        const auto answer = platform::SingleInstance::ask(paths, settings ? kShowSettingsRequest : kShowRequest,
                                                          std::min(left, kAskTimeout), &heldByAnotherUser);
        // No copy of ours can be reached there, and none ever will while that program has the name:
        // quitting the running copy would not help, so this start says what is in the way at once.
        if (heldByAnotherUser)
            return {.exitStatus = 1,
                    .line = "Brimlark is already running, but this start cannot reach it: " +
                            platform::SingleInstance::nameHeldByAnotherUser(paths) +
                            ". Use the running copy from its menu in the tray.\n"};
        if (answer == kShownReply)
            return {.exitStatus = 0,
                    .line = settings ? "Brimlark is already running: showed its settings.\n"
                                     : "Brimlark is already running: showed its window.\n"};
        if (answer == kQuittingReply && !quitting) {
            // It is ending: wait for its lock rather than report a window nobody will see.
            quitting = true;
            deadline = std::max(deadline, started + patience.quitting);
        }
        std::this_thread::sleep_for(std::min(kRetryPause, std::max(leftUntil(deadline), std::chrono::milliseconds(0))));
    }
    if (quitting)
        return {.exitStatus = 1,
                .line = "Brimlark is still quitting. Start it again in a moment, once it has ended.\n"};
    return {.exitStatus = 1,
            .line = "Brimlark is already running but did not answer. Quit it from its menu (or end its process), "
                    "then start Brimlark again.\n"};
}

struct SecondStartListener::Peer {
    std::string buffer;
    std::chrono::steady_clock::time_point deadline;
    QSocketNotifier* notifier = nullptr;
};

SecondStartListener::SecondStartListener(platform::SingleInstance instance,
                                         std::function<std::string(const std::string&)> handle, QObject* parent)
    : QObject(parent), instance_(std::move(instance)), handle_(std::move(handle)) {
    if (instance_.listeningDescriptor() < 0) return;
    notifier_ = new QSocketNotifier(instance_.listeningDescriptor(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { acceptWaiting(); });
    sweep_ = new QTimer(this);
    sweep_->setInterval(std::chrono::milliseconds(100));
    connect(sweep_, &QTimer::timeout, this, [this] { dropExpired(); });
}

SecondStartListener::~SecondStartListener() {
    while (!peers_.empty()) drop(peers_.begin()->first);
    // The notifier goes before the socket it watches closes.
    delete notifier_;
    notifier_ = nullptr;
}

void SecondStartListener::acceptWaiting() {
    for (int descriptor; (descriptor = instance_.acceptPeer()) >= 0;) {
        if (peers_.size() >= kMostWaitingPeers) {
            const auto oldest = std::min_element(peers_.begin(), peers_.end(), [](const auto& a, const auto& b) {
                return a.second->deadline < b.second->deadline;
            });
            drop(oldest->first);
        }
        auto peer = std::make_unique<Peer>();
        peer->deadline = std::chrono::steady_clock::now() + kPeerPatience;
        peer->notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
        connect(peer->notifier, &QSocketNotifier::activated, this, [this, descriptor] { readFrom(descriptor); });
        peers_.emplace(descriptor, std::move(peer));
        if (!sweep_->isActive()) sweep_->start();
        readFrom(descriptor);  // a start that wrote before we accepted is answered at once
    }
}

void SecondStartListener::readFrom(int descriptor) {
    const auto found = peers_.find(descriptor);
    if (found == peers_.end()) return;
    std::string line;
    switch (platform::SingleInstance::readAvailable(descriptor, found->second->buffer, line)) {
    case platform::SingleInstance::LineState::incomplete:
        return;
    case platform::SingleInstance::LineState::broken:
        drop(descriptor);
        return;
    case platform::SingleInstance::LineState::complete:
        break;
    }
    // Out of the table before the handler runs: it may open windows and spin nothing, but the
    // descriptor is answered and closed here whatever it does.
    delete found->second->notifier;
    peers_.erase(found);
    const std::string answer = handle_ ? handle_(line) : std::string();
    platform::SingleInstance::answer(descriptor, answer);
}

void SecondStartListener::drop(int descriptor) {
    const auto found = peers_.find(descriptor);
    if (found == peers_.end()) return;
    delete found->second->notifier;  // before the descriptor it watches closes
    peers_.erase(found);
    ::close(descriptor);
}

void SecondStartListener::dropExpired() {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = peers_.begin(); it != peers_.end();) {
        const int descriptor = it->first;
        const bool expired = it->second->deadline <= now;
        ++it;
        if (expired) drop(descriptor);
    }
    if (peers_.empty()) sweep_->stop();
}

} // namespace brimlark
