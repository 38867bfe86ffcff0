#pragma once
// Appends the library items that PendingLibraryAppends keeps: at a start, every item of the
// signed-in account; while the application runs, again whenever an append could not get through
// (no network, the service busy), after a wait that doubles with each failed try, and at once when
// the network comes back or the service has just taken an append. An item leaves the list only
// once the library holds it or the service has refused it for good
// (CloudLibraryQueue::refusedForGood); the items of another account or another endpoint wait for
// a start signed in with it. What happened is said on stderr once per pass, naming one item or
// counting several; a try that fails again is said only in the diagnostic log.
//
// Main thread. The appends run on the library's queue; a quit stops them at once (StopAtQuit),
// and what they carried stays for the next start.

#include "CloudAuthSession.h"
#include "CloudLibrary.h"
#include "PendingLibraryAppends.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brimlark {

class SettingsStore;

class PendingLibraryAppender final : public QObject {
public:
    struct Retry {
        std::chrono::milliseconds first{std::chrono::seconds(30)};
        std::chrono::milliseconds longest{std::chrono::minutes(15)};
    };
    struct Services {
        SettingsStore* settings = nullptr;  // required: the library key and the data folder
        // The signed-in account and the service's base URL, read at each pass. Required.
        std::function<std::optional<CloudAuthSession>()> session;
        std::function<std::string()> endpoint;
        Retry retry;
        CloudLibraryQueue* queue = nullptr;  // none: CloudLibraryQueue::shared()
    };

    explicit PendingLibraryAppender(Services services, QObject* parent = nullptr);

    // At a start: appends what waits for the signed-in account, and says once, with their count,
    // the items that wait for another account.
    void appendAtStart();
    // The end of an upload's own append, whose item was kept when the link came: forgotten once
    // the library has it or the service refused it; otherwise said, kept and tried again later.
    void uploadAppendEnded(const std::string& shareId, const std::string& fileName, CloudLibraryQueue::Outcome outcome,
                           const std::string& message);
    // The network is back, or the service has just answered: what waits for another try is tried now.
    void networkCameBack();
    // networkCameBack whenever the system reports the network online again; nothing on a system
    // that cannot tell (the retries after a wait still run).
    void followNetwork();

private:
    using Pending = PendingLibraryAppends::Pending;
    PendingLibraryAppends store() const;
    void appendWaiting(bool atStart);
    void passEnded(const std::vector<Pending>& sent, bool atStart, CloudLibraryQueue::Outcome outcome,
                   const std::string& message);
    void forget(const std::function<void(PendingLibraryAppends&)>& remove);
    void tryAgainLater();

    Services services_;
    QTimer retry_;
    std::chrono::milliseconds wait_;
    bool appending_ = false;
    bool againAfterThis_ = false;
};

} // namespace brimlark
