#pragma once
// The user's cloud account on this machine: browser sign-in, sign-out and the
// dashboard link. One object per process, on the main thread; the application
// and brimlark-cloudctl both run it.
//
// Sign-in is a hand-off: the service gives a one-time page and a poll token,
// the page opens in the browser (when no browser opens it, an alert gives its
// address to open anywhere, and "Stop Signing In" there ends the sign-in; the
// polls go on meanwhile), and every 2 s a poll asks whether the user has
// finished there, until a session arrives or the hand-off expires (at the
// service's expiry, and never later than ten minutes after the start). The expiry
// bounds the polls too: none starts after it, and one in flight may take only the
// time left. One sign-in
// runs at a time; entry points join it, the menu's sign-in restarts it with a new
// page, and whoever waited for the old one waits for the new one: only "Stop
// Signing In" or a failure ends what waits. The
// requests run on WorkerPool::shared(); a result that comes back after its
// sign-in ended is dropped.
//
// The session is never kept in memory: every reader asks the store.

#include "CloudClient.h"

#include "app/core/WorkerPool.h"
#include "app/controls/Prompts.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/WebLink.h"

#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brimlark {

// The domain and code of the error of a hand-off that expired.
inline constexpr const char* kAuthErrorDomain = "Brimlark.Auth";
inline constexpr long kSignInExpiredCode = 408;

// A sign-in ended before it finished: by "Stop Signing In", or by a new sign-in from the menu
// (which takes the waiting callers along, so only the old one's watcher hears of it). The sign-in
// flow shows no alert for it. Every caller that waited gets this one error, and one alert is
// enough for them all: a caller that would say it asks firstToTell() first.
class SignInCancelled final : public Error {
public:
    SignInCancelled() : Error(kAuthErrorDomain, 89, "You stopped signing in.") {}
    // True once, for the first asker among all holders of this error and its copies.
    bool firstToTell() const { return !std::exchange(*told_, true); }

private:
    std::shared_ptr<bool> told_ = std::make_shared<bool>(false);
};

// A sign-in that failed for another reason than a cancellation. The sign-in flow has shown it
// ("Sign In Failed") by the time a caller hears of it, so a caller that awaited the sign-in for an
// action records the failure but shows no alert of its own: one failure, one alert. Keeps the
// cause's domain, code and message.
class SignInFailed final : public Error {
public:
    explicit SignInFailed(const std::exception& cause);
};

// Whether `error` is a SignInFailed: already shown to the user.
bool isShownSignInFailure(const std::exception& error);
// Whether `error` is a SignInCancelled: the sign-in was stopped, nothing failed.
bool isCancelledSignIn(const std::exception_ptr& error);

// The current time and the waits between polls, so tests decide when time passes.
class SignInClock {
public:
    virtual ~SignInClock() = default;
    virtual Date now() const = 0;
    // Runs `work` on the main thread after `delay`, unless the returned handle
    // is dropped first (which cancels the wait at once).
    virtual std::shared_ptr<void> after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

// The system clock and a Qt timer.
class SystemSignInClock final : public SignInClock {
public:
    Date now() const override;
    std::shared_ptr<void> after(std::chrono::milliseconds delay, std::function<void()> work) override;
};

using SessionCompletion = std::function<void(Outcome<CloudAuthSession>)>;

// One sign-in: running until it yields a session or an error.
class SignInTask {
public:
    // `done` runs on the main thread with the result: at once (queued) when the
    // task has finished, else when it does. Completions run in the order given.
    // On a task the menu's sign-in replaced, `done` waits for the new sign-in.
    void then(SessionCompletion done);
    bool finished() const { return result_.has_value(); }

private:
    friend class CloudAccount;
    void finish(Outcome<CloudAuthSession> result);
    // The completions still waiting, and every later `then`, go to `successor`.
    void handOver(const std::shared_ptr<SignInTask>& successor);

    std::optional<Outcome<CloudAuthSession>> result_;
    SessionCompletion watcher_;  // the account's own; runs before the callers' completions
    std::vector<SessionCompletion> waiting_;
    std::shared_ptr<SignInTask> successor_;
    bool cancelled_ = false;
    std::shared_ptr<void> wait_;  // the pending 2 s wait, if any
    std::string pollToken_;
    Date expiresAt_;
    QUrl page_;                 // where the user signs in, once the service has given it
    bool sayingWhere_ = false;  // the alert with the page's address is open
};

class CloudAccount final : public QObject {
public:
    struct Services {
        const CloudSessionStorage& store;
        platform::LinkOpener& opener;
        Prompts& prompts;
        SignInClock& clock;
        // The service's base URL, read at every use.
        std::function<std::string()> endpoint = [] { return cloudEndpoint(); };
        const HTTPSession& http = HTTPSession::shared();
        // Pushes the signed-in state (or its absence) to everything that shows it.
        std::function<void(const std::optional<CloudAuthSession>&)> refreshSurfaces = [](const auto&) {};
        // Where "Copy Link" puts a page that no browser opened.
        platform::Clipboard& clipboard = platform::systemClipboard();
    };
    static constexpr std::chrono::milliseconds kPollInterval{2000};
    // The longest hand-off: an expiry the service puts further out (or a page nobody
    // finishes) ends the sign-in this long after it started all the same.
    static constexpr std::chrono::seconds kHandOffTimeLimit{600};

    explicit CloudAccount(Services services, QObject* parent = nullptr);

    // The stored session while it has more than 60 s left; read from the store every time.
    std::optional<CloudAuthSession> currentAuthSession() const;
    // The current session, or the one a sign-in (started or joined) yields.
    void requireAuthSessionForCloud(SessionCompletion done);
    // Joins the running sign-in, or starts one. The provider goes into the start
    // request of a new sign-in only; entry points pass none.
    std::shared_ptr<SignInTask> beginSignIn(std::optional<CloudAuthProvider> provider = std::nullopt);
    // The menu's sign-in: a new one with a new page. A running sign-in ends silently, and
    // what waited for it waits for the new one.
    void signInFromMenu();
    // The running sign-in's page again: in the browser, or, when none opens it, the alert with its
    // address. Nothing before the service has given the page (it is shown as soon as it comes),
    // while that alert is open, or when no sign-in runs.
    void showSignInPage();
    // Deletes the stored session and shows the signed-out state at once, then
    // asks the service in the background to revoke the token. When the store
    // cannot delete, it says so ("Sign Out Failed") and nothing else changes.
    // A running sign-in goes on.
    void signOut();
    // The dashboard (tab empty: its default page) in the browser with the
    // session handed over; signed out, a sign-in starts instead and the dashboard
    // waits for the user to ask again. A bad endpoint shows "Brimlark Cloud". When
    // no browser opens it, an alert gives its address without the session (the
    // token is never shown or copied): the user signs in on that page.
    void openCloudLibraryBrowser(const std::string& tab);

    std::shared_ptr<SignInTask> currentSignInTask() const { return current_; }

private:
    void start(const std::shared_ptr<SignInTask>& task, std::optional<CloudAuthProvider> provider);
    void opened(const std::shared_ptr<SignInTask>& task, CloudDeviceAuthStart started);
    void sayWhereSignInPageIs(const std::shared_ptr<SignInTask>& task, const QUrl& page);
    // Ends the sign-in silently (a cancellation: no alert).
    void cancel(std::shared_ptr<SignInTask> task);  // by value: it may be current_ itself
    void nextPoll(const std::shared_ptr<SignInTask>& task);
    void poll(const std::shared_ptr<SignInTask>& task);
    void polled(const std::shared_ptr<SignInTask>& task, CloudDeviceAuthPoll reply);
    void fail(const std::shared_ptr<SignInTask>& task, std::exception_ptr error);
    void expire(const std::shared_ptr<SignInTask>& task);
    void watch(const std::shared_ptr<SignInTask>& task, Generation::Token generation);
    void alert(const char* title, const std::exception& error);

    Services services_;
    std::shared_ptr<SignInTask> current_;
    Generation generation_;
};

} // namespace brimlark
