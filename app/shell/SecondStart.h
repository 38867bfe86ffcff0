#pragma once
// Starting Brimlark while it already runs on the same data folder hands over to the running one:
// the later start asks it to show itself (its Dashboard, or its Settings for --show-settings),
// says so in one line and ends. Two copies on one set of files would each load the stores once and
// write them whole, and fight over the shortcut keys.

#include "app/shell/ShellLogic.h"
#include "platform/system/SingleInstance.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QSocketNotifier;

namespace brimlark {

// The one-line requests a later start sends, by the switch it was given.
inline constexpr const char* kShowRequest = "show";
inline constexpr const char* kShowSettingsRequest = "show-settings";
inline constexpr const char* kShownReply = "shown";
// A copy that has begun to quit shows nothing: a later start waits for it to end instead.
inline constexpr const char* kQuittingReply = "quitting";

// Whether a start with this switch is the one running copy (false: the checks that end on their
// own, which run beside a running instance).
bool takesTheInstanceLock(const LaunchSwitch& chosen);

struct SecondStartOutcome {
    // Set when this start ends here: the running copy answered (0) or never did (1).
    std::optional<int> exitStatus;
    std::string line;  // what the start says, one line ending in a break
    // This start is the running copy: keep it alive as long as the application runs.
    std::optional<platform::SingleInstance> instance;
};

struct HandOverPatience {
    // How long a later start keeps asking a copy that does not answer: it may be between taking
    // the lock and listening, or ending (then this start takes over).
    std::chrono::milliseconds unanswered{1500};
    // How long it waits for a copy that said it is quitting to let go of the lock.
    std::chrono::milliseconds quitting{10000};
};

// Takes the data folder's lock, or asks the copy that holds it to show itself. The lock alone
// decides: a start that finds it held never runs, whatever happens to the socket, and a lock that
// cannot be had at all (a lock path that is not a plain file, a folder that cannot be made) ends
// this start with a line saying why. A copy that holds the lock but cannot listen runs alone, and
// its line says that later starts cannot hand over to it.
SecondStartOutcome claimOrHandOver(const std::filesystem::path& dataFolder, const LaunchSwitch& chosen,
                                   HandOverPatience patience = {});

// The running copy's side: answers each later start's request on the main thread. It never waits
// on a peer: each connection is read as its bytes arrive, and one that sends no whole line soon
// is closed, so clients that connect and say nothing cost the main thread nothing.
class SecondStartListener : public QObject {
public:
    // `handle` gets the request line ("show", "show-settings"); its answer is the reply line.
    SecondStartListener(platform::SingleInstance instance, std::function<std::string(const std::string&)> handle,
                        QObject* parent = nullptr);
    ~SecondStartListener() override;

    // Connections waiting for their line (for tests).
    std::size_t waitingPeers() const { return peers_.size(); }

private:
    struct Peer;
    void acceptWaiting();
    void readFrom(int descriptor);
    void drop(int descriptor);
    void dropExpired();

    platform::SingleInstance instance_;
    std::function<std::string(const std::string&)> handle_;
    QSocketNotifier* notifier_ = nullptr;
    std::map<int, std::unique_ptr<Peer>> peers_;
    QTimer* sweep_ = nullptr;
};

} // namespace brimlark
