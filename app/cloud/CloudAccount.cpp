#include "CloudAccount.h"

#include "app/controls/OpenOrSayWhere.h"
#include "app/core/SharedUtilities.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace brimlark {

namespace {
Error causeOf(const std::exception& cause) {
    if (const auto* known = dynamic_cast<const Error*>(&cause)) return *known;
    return Error(kAuthErrorDomain, 0, userFacingError(cause));
}
} // namespace

SignInFailed::SignInFailed(const std::exception& cause) : Error(causeOf(cause)) {}

bool isShownSignInFailure(const std::exception& error) { return dynamic_cast<const SignInFailed*>(&error) != nullptr; }

bool isCancelledSignIn(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SignInCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

Date SystemSignInClock::now() const { return std::chrono::system_clock::now(); }

std::shared_ptr<void> SystemSignInClock::after(std::chrono::milliseconds delay, std::function<void()> work) {
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, std::move(work));
    timer->start(delay);
    // Dropping the handle stops the timer at once; the object goes once the loop gets to it.
    return std::shared_ptr<QTimer>(timer, [](QTimer* t) {
        t->stop();
        t->deleteLater();
    });
}

void SignInTask::then(SessionCompletion done) {
    if (successor_) return successor_->then(std::move(done));
    if (!result_) {
        waiting_.push_back(std::move(done));
        return;
    }
    postToMain(QCoreApplication::instance(), [done = std::move(done), result = *result_]() mutable { done(result); });
}

void SignInTask::finish(Outcome<CloudAuthSession> result) {
    if (result_) return;
    result_ = std::move(result);
    wait_.reset();
    auto watcher = std::exchange(watcher_, nullptr);
    auto waiting = std::exchange(waiting_, {});
    // The watcher's alert comes before any caller hears of the failure.
    if (watcher) watcher(*result_);
    for (auto& done : waiting) done(*result_);
}

void SignInTask::handOver(const std::shared_ptr<SignInTask>& successor) {
    successor_ = successor;
    for (auto& done : std::exchange(waiting_, {})) successor->then(std::move(done));
}

CloudAccount::CloudAccount(Services services, QObject* parent) : QObject(parent), services_(std::move(services)) {}

std::optional<CloudAuthSession> CloudAccount::currentAuthSession() const {
    auto session = services_.store.load();
    // The token alone does not count here: only the expiry decides.
    if (!session || session->expiresAt <= services_.clock.now() + std::chrono::seconds(60)) return std::nullopt;
    return session;
}

void CloudAccount::requireAuthSessionForCloud(SessionCompletion done) {
    if (auto session = currentAuthSession()) {
        postToMain(this, [done = std::move(done), session = std::move(*session)]() mutable {
            done(Outcome<CloudAuthSession>::success(std::move(session)));
        });
        return;
    }
    beginSignIn()->then(std::move(done));
}

std::shared_ptr<SignInTask> CloudAccount::beginSignIn(std::optional<CloudAuthProvider> provider) {
    if (current_) return current_;
    auto task = std::make_shared<SignInTask>();
    current_ = task;
    watch(task, generation_.advance());
    start(task, provider);
    return task;
}

void CloudAccount::signInFromMenu() {
    // The user asked for a new page, not for the end of whatever waits for a session: an upload
    // waiting for the old sign-in goes on once the new one is finished.
    const std::shared_ptr<SignInTask> replaced = std::exchange(current_, nullptr);
    const std::shared_ptr<SignInTask> task = beginSignIn();
    if (!replaced) return;
    if (!replaced->finished()) replaced->handOver(task);
    cancel(replaced);
}

void CloudAccount::showSignInPage() {
    const std::shared_ptr<SignInTask> task = current_;
    if (!task || task->finished() || task->page_.isEmpty() || task->sayingWhere_) return;
    if (!services_.opener.open(task->page_)) sayWhereSignInPageIs(task, task->page_);
}

void CloudAccount::cancel(std::shared_ptr<SignInTask> task) {
    if (current_ == task) current_ = nullptr;
    task->cancelled_ = true;
    task->finish(Outcome<CloudAuthSession>::failure(std::make_exception_ptr(SignInCancelled())));
}

void CloudAccount::watch(const std::shared_ptr<SignInTask>& task, Generation::Token generation) {
    task->watcher_ = [self = QPointer<CloudAccount>(this), generation](Outcome<CloudAuthSession> result) {
        if (!self) return;
        if (!result.succeeded()) {
            try {
                std::rethrow_exception(result.error());
            } catch (const SignInCancelled&) {
            } catch (const std::exception& error) {
                self->alert("Sign In Failed", error);
            }
        }
        // The alert may have let a newer sign-in start; that one stays.
        if (self && self->generation_.isCurrent(generation)) self->current_ = nullptr;
    };
}

void CloudAccount::start(const std::shared_ptr<SignInTask>& task, std::optional<CloudAuthProvider> provider) {
    const Date now = services_.clock.now();
    WorkerPool::shared().runThen(
        this,
        [http = &services_.http, endpoint = services_.endpoint(), provider, now] {
            return CloudClient(*http).startDeviceSignIn(endpoint, provider, now);
        },
        [this, task, now](Outcome<CloudDeviceAuthStart> started) {
            if (task->finished()) return;
            if (!started.succeeded()) return fail(task, started.error());
            CloudDeviceAuthStart handOff = std::move(started.get());
            handOff.expiresAt = std::min(handOff.expiresAt, std::chrono::time_point_cast<Date::duration>(now + kHandOffTimeLimit));
            opened(task, std::move(handOff));
        });
}

void CloudAccount::opened(const std::shared_ptr<SignInTask>& task, CloudDeviceAuthStart started) {
    // Only a web page of the service reaches the browser; anything else (a
    // local file, a script, another program's scheme) ends the sign-in first.
    const QUrl page(QString::fromStdString(started.authUrl), QUrl::StrictMode);
    if (!platform::isOpenableWebLink(page))
        return fail(task, std::make_exception_ptr(CloudClientError::invalidSignInPage()));
    task->page_ = page;
    const bool browserOpened = services_.opener.open(page);
    task->pollToken_ = std::move(started.pollToken);
    task->expiresAt_ = started.expiresAt;
    // The polls run first: the sign-in may be finished on another machine while the alert is up.
    nextPoll(task);
    if (!browserOpened && !task->finished()) sayWhereSignInPageIs(task, page);
}

void CloudAccount::sayWhereSignInPageIs(const std::shared_ptr<SignInTask>& task, const QUrl& page) {
    task->sayingWhere_ = true;
    const int chosen = sayWherePageIs(
        services_.prompts, services_.clipboard,
        {.address = page,
         .title = QStringLiteral("Open the Sign-In Page"),
         .lead = QStringLiteral("No browser opened the sign-in page. Open it in a browser on this or another device:"),
         .after = QStringLiteral("Brimlark keeps waiting until you finish signing in there."),
         .moreButtons = {QStringLiteral("OK"), QStringLiteral("Stop Signing In")}});
    task->sayingWhere_ = false;
    // The alert is modal: the sign-in may have ended, or been replaced, while it was open.
    if (chosen == 1 && !task->finished()) cancel(task);
}

void CloudAccount::nextPoll(const std::shared_ptr<SignInTask>& task) {
    const auto left = task->expiresAt_ - services_.clock.now();
    if (left <= Date::duration::zero()) return expire(task);
    // The last wait ends at the expiry, and no poll starts after it.
    const auto wait = std::min<std::chrono::milliseconds>(
        kPollInterval, std::chrono::ceil<std::chrono::milliseconds>(left));
    const std::weak_ptr<SignInTask> weakTask = task;
    task->wait_ = services_.clock.after(wait, [self = QPointer<CloudAccount>(this), weakTask] {
        const auto task = weakTask.lock();
        if (!self || !task || task->finished()) return;
        self->poll(task);
    });
}

void CloudAccount::poll(const std::shared_ptr<SignInTask>& task) {
    const Date now = services_.clock.now();
    const std::chrono::duration<double> left = task->expiresAt_ - now;
    if (left.count() <= 0) return expire(task);
    // The poll in flight is bounded by the expiry too: its request may take the time left and
    // no more, and a poll that fails once the hand-off has expired ends it as expired.
    HTTPSession bounded = services_.http;
    bounded.timeoutSeconds = std::min(bounded.timeoutSeconds, left.count());
    WorkerPool::shared().runThen(
        this,
        [bounded, endpoint = services_.endpoint(), token = task->pollToken_, now] {
            return CloudClient(bounded).pollDeviceSignIn(endpoint, token, now);
        },
        [this, task](Outcome<CloudDeviceAuthPoll> reply) {
            if (task->finished()) return;
            if (!reply.succeeded())
                return services_.clock.now() >= task->expiresAt_ ? expire(task) : fail(task, reply.error());
            polled(task, std::move(reply.get()));
        });
}

void CloudAccount::polled(const std::shared_ptr<SignInTask>& task, CloudDeviceAuthPoll reply) {
    if (!reply.session) return nextPoll(task);
    try {
        services_.store.save(*reply.session);
    } catch (...) {
        return fail(task, std::current_exception());
    }
    // Stored first, shown next, handed to the callers last.
    services_.refreshSurfaces(reply.session);
    task->finish(Outcome<CloudAuthSession>::success(std::move(*reply.session)));
}

void CloudAccount::fail(const std::shared_ptr<SignInTask>& task, std::exception_ptr error) {
    // Marked as shown: the watcher shows it, and the callers that awaited it then do not.
    try {
        std::rethrow_exception(error);
    } catch (const SignInCancelled&) {
    } catch (const std::exception& cause) {
        error = std::make_exception_ptr(SignInFailed(cause));
    } catch (...) {
    }
    task->finish(Outcome<CloudAuthSession>::failure(std::move(error)));
}

void CloudAccount::expire(const std::shared_ptr<SignInTask>& task) {
    fail(task, std::make_exception_ptr(
                   Error(kAuthErrorDomain, kSignInExpiredCode, "Sign-in expired. Start again from Brimlark.")));
}

void CloudAccount::alert(const char* title, const std::exception& error) {
    services_.prompts.runAlert({.style = AlertStyle::warning,
                                .message = QString::fromUtf8(title),
                                .informativeText = QString::fromStdString(userFacingError(error)),
                                .buttons = {QStringLiteral("OK")}});
}

void CloudAccount::signOut() {
    // The raw stored session: an expired one still has a token to revoke.
    const auto stored = services_.store.load();
    try {
        services_.store.remove();
    } catch (const std::exception& error) {
        // Still signed in: showing signed out would be untrue, and revoking the
        // token would leave a stored session that no longer works.
        alert("Sign Out Failed", error);
        return;
    }
    services_.refreshSurfaces(std::nullopt);
    if (!stored) return;
    WorkerPool::shared().run([http = &services_.http, endpoint = services_.endpoint(), token = stored->token] {
        try {
            CloudClient(*http).revokeSession(endpoint, token);
        } catch (...) {
            // The token stays valid on the service until it expires there; nothing to tell.
        }
    });
}

void CloudAccount::openCloudLibraryBrowser(const std::string& tab) {
    const auto session = currentAuthSession();
    if (!session) {
        beginSignIn();
        return;
    }
    QUrl dashboard;
    try {
        dashboard = CloudClient::dashboardBrowserURL(services_.endpoint(), session->token, tab);
    } catch (const std::exception& error) {
        alert("Brimlark Cloud", error);
        return;
    }
    if (services_.opener.open(dashboard)) return;
    // The session token never reaches the screen or the clipboard: the page without it asks to sign in.
    try {
        sayWherePageIs(services_.prompts, services_.clipboard,
                       {.address = CloudClient::dashboardBrowserURL(services_.endpoint(), "", tab)});
    } catch (const std::exception&) {
        // The same endpoint just made an address; nothing else to say.
    }
}

} // namespace brimlark
