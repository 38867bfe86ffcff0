// Publishing a recording to the tools linked to the cloud account: the connection check and the
// connect flow, the failure alert of a share, the review window's integration actions (run or
// connect, the connections sheet, the AI tools information) and the issue composers' callbacks.
#include "app/shell/PostCaptureWorkflow.h"

#include "app/cloud/CloudAccount.h"
#include "app/controls/OpenOrSayWhere.h"
#include "app/controls/Prompts.h"
#include "app/core/SharedUtilities.h"
#include "app/cloud/CloudIssueDestinations.h"
#include "app/shell/IntegrationRules.h"
#include "app/shell/OutcomeText.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/WebLink.h"

#include <QPointer>
#include <QUrl>

namespace brimlark {
namespace {

// The refusals that composer callbacks send back in the error field of their reply: two for a
// missing session, one for an empty transcript and one for an answer without issues.
constexpr const char* kSignInToPublish = "Sign in to publish.";
constexpr const char* kSignInToGenerate = "Sign in to generate this from your recording.";
constexpr const char* kNoNarration = "No narration was found yet. Re-record with the mic on to describe the bug.";
constexpr const char* kNoClearIssue = "No clear issue found in this recording.";

// The id that connectIntegration and the issue post carry for a tracker. The switch has no
// default, so a compiler that warns about unhandled enum values points here when a tracker is
// added.
const char* providerOf(IssueTracker tracker) {
    switch (tracker) {
    case IssueTracker::github: return "github";
    case IssueTracker::linear: return "linear";
    case IssueTracker::jira: return "jira";
    }
    return "";
}

} // namespace

// Returns a reference, so an opener supplied through services_ must outlive its use, including use
// by an issue composer, which is handed its address.
platform::LinkOpener& PostCaptureWorkflow::linkOpener() const {
    return services_.linkOpener ? *services_.linkOpener : platform::systemLinkOpener();
}

// Returns the lookup and not a window. Callers apply it to a capture path and must test what comes
// back, since a capture need not have its review window open.
ReviewContentLookup PostCaptureWorkflow::reviewContentLookup() const {
    return services_.reviewContent ? services_.reviewContent : systemReviewContent();
}

// False means either that the link was refused here, with no alert, or that the page did not open
// and the user was told where to find it. Callers that must tell the two apart test
// isOpenableWebLink first, as connectIntegration and handleIntegrationShareError do.
bool PostCaptureWorkflow::openWebLink(const std::string& link, const QString& after) const {
    // Server links reach the browser only as https, or http to this machine.
    if (!platform::isOpenableWebLink(link)) return false;
    // StrictMode makes QUrl reject a malformed address, where its default mode would try to repair
    // it into something else.
    return openPageOrSayWhere(linkOpener(), alerts(), clipboard(),
                              {.address = QUrl(QString::fromStdString(link), QUrl::StrictMode), .after = after});
}

void PostCaptureWorkflow::revealOrSayWhere(const std::string& path) const {
    showPathOrSayWhere(services_.reveal, alerts(), path, ShownPath::file);
}

// ---- connections ------------------------------------------------------------------------------

void PostCaptureWorkflow::loadConnectedProviders(std::function<void(std::vector<std::string>)> done) {
    // Without a session, done is called at once, before this method returns; otherwise it comes
    // later, from the worker's completion. Callers have to cope with both orders.
    const auto session = account().currentAuthSession();
    if (!session) {
        done({});
        return;
    }
    QPointer<PostCaptureWorkflow> self(this);
    // Guarded by the application, not this object: the completion runs even when the workflow went.
    WorkerPool::shared().runThen(
        QCoreApplication::instance(),
        [client = cloudClient(), endpoint = endpoint(), session = *session] {
            // The worker has its own copies of the client, endpoint and session, so it does not
            // touch the workflow from another thread.
            return connectedProviderIds(client, endpoint, session);
        },
        [self, done](Outcome<std::vector<std::string>> providers) {
            // A failed check gives the same empty list as an account with nothing connected.
            // Because done also runs after the workflow has gone, callers test their own pointer
            // before using it.
            done(self && providers.succeeded() ? providers.get() : std::vector<std::string>{});
        });
}

// Two asynchronous steps: obtain a session, then fetch the provider's authorisation page on a
// worker and open it. Nothing here waits for the approval; a new link shows up only when
// loadConnectedProviders is next called.
void PostCaptureWorkflow::connectIntegration(const std::string& provider) {
    QPointer<PostCaptureWorkflow> self(this);
    account().requireAuthSessionForCloud([self, provider](Outcome<CloudAuthSession> signedIn) {
        // The sign-in can outlast the workflow and was not given it as a context, so the pointer
        // is tested by hand. The completion further down needs no such test, because runThen has
        // the workflow as its context.
        if (!self) return;
        if (!signedIn.succeeded()) {
            // A sign-in the user cancelled ends the flow quietly; other failures are shown.
            if (!isCancelledSignIn(signedIn.error())) self->showFailure("Connect Failed", signedIn.error());
            return;
        }
        WorkerPool::shared().runThen(
            self.data(),
            [client = self->cloudClient(), endpoint = self->endpoint(), session = signedIn.get(), provider] {
                return client.startIntegrationOAuth(endpoint, session, provider, "");
            },
            [self, provider](Outcome<std::string> page) {
                if (!page.succeeded()) {
                    self->showFailure("Connect Failed", page.error());
                    return;
                }
                const std::string name = integrationDisplayName(provider);
                // This phrase follows "come back and" in both messages below, so it has to start
                // with a verb and carry no full stop of its own.
                const std::string then = afterConnectingStep(provider);
                // A page no browser opened has had its own alert, with what to do there.
                if (platform::isOpenableWebLink(page.get()) &&
                    !self->openWebLink(page.get(), QString::fromStdString("Approve access there, then come back and " +
                                                                          then + ".")))
                    return;
                self->showWarning("Connect " + name, "We opened " + name +
                                                         " in your browser. Approve access, then come back and " +
                                                         then + ".");
            });
    });
}

// Only a CloudClientError of the kind integrationNeedsConnection leads to advice on connecting.
// Other kinds, and exceptions of other types, get the plain failure alert at the end.
void PostCaptureWorkflow::handleIntegrationShareError(const std::exception& error,
                                                      const std::string& destinationTitle) {
    const auto* cloud = dynamic_cast<const CloudClientError*>(&error);
    if (cloud && cloud->kind() == CloudClientError::Case::integrationNeedsConnection) {
        // The error itself carries the page to approve access on. When that page does not open,
        // openWebLink has already told the user, so the method returns instead of stacking a
        // second alert.
        if (platform::isOpenableWebLink(cloud->authUrl()) &&
            !openWebLink(cloud->authUrl(),
                         QString::fromStdString("Connect " + destinationTitle + " there, then retry sharing.")))
            return;
        showWarning("Connect " + destinationTitle, "Connect " + destinationTitle + " in your browser, then retry sharing.");
        return;
    }
    showFailure("Share Failed", error);
}

// ---- the review window's integration actions -------------------------------------------------

void PostCaptureWorkflow::runOrConnectIntegration(const std::string& provider, const Capture& capture,
                                                  const std::optional<RecordingIntent>& intent) {
    // Whether there is a session is enough for the first decision. integrationRunStep picks a
    // composer, the connect flow or a check that has to ask the service; only checkConnection
    // leaves the switch, the other cases return.
    const auto session = account().currentAuthSession();
    switch (integrationRunStep(provider, session.has_value())) {
    case IntegrationRunStep::githubComposer: presentIssueComposer(IssueTracker::github, capture); return;
    case IntegrationRunStep::linearComposer: presentIssueComposer(IssueTracker::linear, capture); return;
    case IntegrationRunStep::jiraComposer: presentIssueComposer(IssueTracker::jira, capture); return;
    case IntegrationRunStep::connect: connectIntegration(provider); return;
    case IntegrationRunStep::checkConnection: break;
    }
    QPointer<PostCaptureWorkflow> self(this);
    // The capture and the intent are copied into the callback, since the caller's references may
    // be gone when the check ends. A provider that turns out not to be ready for sharing goes to
    // the connect flow instead of the share sheet.
    loadConnectedProviders([self, provider, capture, intent](std::vector<std::string> connected) {
        if (!self) return;
        const auto outcome = integrationAfterCheck(provider, connected);
        if (outcome.openShareSheet)
            self->presentShareSheet(capture, intent, outcome.destination);
        else
            self->connectIntegration(provider);
    });
}

void PostCaptureWorkflow::presentIntegrationConnectDialog(const Capture& capture,
                                                          const std::optional<RecordingIntent>& intent) {
    // Tested before the request too, so a capture without an open review window costs no
    // connection check.
    const auto window = reviewContentLookup()(capture.path);
    if (!window || !window->window()) return;
    QPointer<PostCaptureWorkflow> self(this);
    loadConnectedProviders([self, capture, intent](std::vector<std::string> connected) {
        if (!self) return;
        // Looked up again: the window may have closed while the list loaded.
        const auto window = self->reviewContentLookup()(capture.path);
        if (!window || !window->window()) return;
        // The sheet keeps onRun and onConnect after this completion has returned, so each holds a
        // QPointer and does nothing once the workflow has gone.
        auto onRun = [self, capture, intent](const std::string& provider) {
            if (self) self->runOrConnectIntegration(provider, capture, intent);
        };
        auto onConnect = [self](const std::string& provider) {
            if (self) self->connectIntegration(provider);
        };
        // As a set, the list reaches the sheet without duplicates, and the order the service used
        // is lost.
        std::set<std::string> connectedSet(connected.begin(), connected.end());
        if (self->services_.presentConnectSheet)
            self->services_.presentConnectSheet(window->window(), std::move(connectedSet), onRun, onConnect);
        else
            IntegrationConnectSheet::present(window->window(), std::move(connectedSet), onRun, onConnect);
    });
}

void PostCaptureWorkflow::presentMcpInfo() {
    const std::string serverURL = mcpServerURL(endpoint());
    // The answer is the index of the pressed button in the order listed: 0 copies the address, 1
    // opens the dashboard's integrations page and 2, Done, does nothing. Reordering the buttons
    // means changing the tests below.
    const int answer = alerts().runAlert({.style = AlertStyle::informational,
                                          .message = QStringLiteral("Connect your AI tools"),
                                          .informativeText = mcpInfoText(serverURL),
                                          .buttons = {QStringLiteral("Copy Server URL"),
                                                      QStringLiteral("Open Dashboard"), QStringLiteral("Done")},
                                          .applicationModal = true});
    if (answer == 0) copyLink(serverURL);
    if (answer == 1) account().openCloudLibraryBrowser("integrations");
}

// ---- the issue composers ---------------------------------------------------------------------

void PostCaptureWorkflow::presentIssueComposer(IssueTracker tracker, const Capture& capture) {
    // Without an open review window nothing is presented: the composer is shown on that window and
    // its title and body are prefilled from the bug report the window currently holds.
    const auto window = reviewContentLookup()(capture.path);
    if (!window || !window->window()) return;
    const auto prefill = issueComposerPrefill(capture, window->currentBugReport());
    auto callbacks = issueComposerCallbacks(tracker, capture);
    if (services_.presentIssueComposer)
        services_.presentIssueComposer(tracker, window->window(), prefill.title, prefill.body, std::move(callbacks));
    else
        IssueComposer::present(tracker, window->window(), prefill.title, prefill.body, std::move(callbacks),
                               {.opener = &linkOpener(), .prompts = &alerts(), .clipboard = &clipboard()});
}

// Builds the callbacks through which a composer reaches the workflow. They hold the workflow by
// QPointer, and the capture by copy where they need it, because the composer may call them after
// either has gone. Loading, generating and publishing answer through a reply function; connecting
// reports nothing back, so the composer learns of a new link by loading again.
IssueComposerCallbacks PostCaptureWorkflow::issueComposerCallbacks(IssueTracker tracker, const Capture& capture) {
    QPointer<PostCaptureWorkflow> self(this);
    IssueComposerCallbacks callbacks;
    callbacks.load = [self, tracker](std::function<void(IssueDestinationsReply)> reply) {
        // A vanished workflow is treated like a signed-out account, so the composer still gets an
        // answer and self is known to be alive past the test below.
        const auto session = self ? self->account().currentAuthSession() : std::nullopt;
        if (!session) {
            IssueDestinationsReply signedOut{.needsConnection = true};
            // A Jira post carries an issue type, so the composer is given one even when no
            // destinations could be loaded.
            if (tracker == IssueTracker::jira) signedOut.defaultIssueType = "Task";
            reply(std::move(signedOut));
            return;
        }
        WorkerPool::shared().runThen(
            self.data(),
            [tracker, client = self->cloudClient(), endpoint = self->endpoint(), session = *session] {
                return loadIssueDestinations(tracker, client, endpoint, session);
            },
            [tracker, reply](Outcome<IssueDestinationsReply> loaded) {
                IssueDestinationsReply answer;
                if (loaded.succeeded()) {
                    answer = std::move(loaded.get());
                } else {
                    answer.error = QString::fromStdString(failureText(loaded.error()));
                }
                // Covers both a load that threw and an error carried inside a successful reply.
                // Clearing needsConnection keeps a failed load from being presented as a missing
                // link.
                if (answer.error) {
                    answer.needsConnection = false;
                    if (tracker == IssueTracker::jira) answer.defaultIssueType = "Task";
                }
                reply(std::move(answer));
            });
    };
    callbacks.onConnect = [self, tracker] {
        if (!self) return;
        // GitHub is linked on the dashboard's integrations page; the others through their own authorisation.
        if (tracker == IssueTracker::github)
            self->account().openCloudLibraryBrowser("integrations");
        else
            self->connectIntegration(providerOf(tracker));
    };
    callbacks.onGenerate = [self, capture](std::function<void(GeneratedIssueReply)> reply) {
        if (self) self->generateIssueFromRecording(capture, std::move(reply));
    };
    // Publishes in two steps: get a share link for the capture, uploading it if need be, then post
    // an issue that carries the link. A failure in either step comes back as the error of the
    // reply.
    callbacks.onPublish = [self, tracker, capture](IssuePublishRequest request,
                                                   std::function<void(PublishedIssueReply)> reply) {
        const auto session = self ? self->account().currentAuthSession() : std::nullopt;
        if (!session) {
            reply({.address = std::nullopt, .error = QString::fromLatin1(kSignInToPublish)});
            return;
        }
        std::map<std::string, std::string> target;
        // The chosen destination travels under a different key for each tracker. For GitHub the
        // labels are joined into one string, so bug and ui become "bug,ui"; with no labels the key
        // is still sent.
        switch (tracker) {
        case IssueTracker::github: {
            QStringList labels;
            for (const auto& label : request.labels) labels << label;
            target = {{"repo", request.destination}, {"labels", labels.join(QLatin1Char(',')).toStdString()}};
            break;
        }
        case IssueTracker::linear:
            target = {{"teamId", request.destination}};
            // Left out altogether when nobody is chosen, so the request has no blank assignee.
            if (request.assigneeId && !request.assigneeId->empty()) target["assigneeId"] = *request.assigneeId;
            break;
        case IssueTracker::jira:
            target = {{"projectKey", request.destination}, {"issueType", request.issueType.toStdString()}};
            break;
        }
        // Composers never change who can see the share: the issue links to it as it is.
        const auto failed = [reply](const std::exception& error) {
            reply({.address = std::nullopt, .error = QString::fromStdString(userFacingError(error))});
        };
        // The session read when publishing began serves both the upload and the post, even if the
        // account changes while the upload runs.
        self->uploadShareURLIfNeeded(
            capture, self->endpoint(), *session, "",
            [self, session = *session, provider = std::string(providerOf(tracker)), request, target, reply,
             failed](Outcome<std::string> shareUrl) {
                if (!self) return;
                if (!shareUrl.succeeded()) {
                    reply({.address = std::nullopt, .error = QString::fromStdString(failureText(shareUrl))});
                    return;
                }
                self->publishToIntegration(
                    session,
                    {.provider = provider,
                     .shareUrl = shareUrl.get(),
                     .title = request.title.toStdString(),
                     .message = "",
                     .target = target,
                     .body = request.body.toStdString()},
                    [reply](const CloudIntegrationShareResult& published) {
                        // A post for which the service names no address still counts as published:
                        // the reply then has neither an address nor an error.
                        reply({.address = published.externalUrl
                                              ? std::optional<QUrl>(QUrl(QString::fromStdString(*published.externalUrl)))
                                              : std::nullopt,
                               .error = std::nullopt});
                    },
                    failed);
            });
    };
    return callbacks;
}

// Asks the service to draft issues from the transcript. The local checks come first, so a
// signed-out user or an empty transcript causes neither a sign-in nor a request. Only text is
// sent: the transcript, a title and the technical details.
void PostCaptureWorkflow::generateIssueFromRecording(const Capture& capture,
                                                     std::function<void(GeneratedIssueReply)> completion) {
    if (!account().currentAuthSession()) {
        completion({.title = std::nullopt, .body = std::nullopt, .error = QString::fromLatin1(kSignInToGenerate)});
        return;
    }
    const auto window = reviewContentLookup()(capture.path);
    const std::string transcript = window ? window->transcriptText() : "";
    // Only nothing at all is refused: a transcript of spaces is still the service's to judge.
    if (transcript.empty()) {
        completion({.title = std::nullopt, .body = std::nullopt, .error = QString::fromLatin1(kNoNarration)});
        return;
    }
    // The title drops any folders and the last extension only: "takes/Login.v2.mp4" gives
    // "Login.v2".
    std::string title = std::filesystem::path(capture.fileName).filename().stem().string();
    if (title.empty()) title = "Capture";
    // The same system information in two forms: the dictionary goes to the service with the
    // request, and the ordered fields are written into the markdown of each returned issue. Both
    // are empty when the capture has none.
    const auto details = capture.systemInfo ? capture.systemInfo->uploadDictionary() : std::map<std::string, std::string>{};
    const auto ordered = capture.systemInfo ? capture.systemInfo->orderedFields() : TechnicalDetails{};
    QPointer<PostCaptureWorkflow> self(this);
    // Everything read from the window and the capture was copied above, because the window may
    // close while the session is being obtained.
    account().requireAuthSessionForCloud([self, completion, transcript, title, details, ordered](
                                             Outcome<CloudAuthSession> signedIn) {
        if (!self) return;
        if (!signedIn.succeeded()) {
            completion({.title = std::nullopt, .body = std::nullopt,
                        .error = QString::fromStdString(failureText(signedIn.error()))});
            return;
        }
        WorkerPool::shared().runThen(
            self.data(),
            [client = self->cloudClient(), endpoint = self->endpoint(), session = signedIn.get(), transcript, title,
             details] { return client.runAiAction(endpoint, session, "bug-report", transcript, title, details, ""); },
            [completion, ordered](Outcome<CloudAIActionResult> result) {
                if (!result.succeeded()) {
                    completion({.title = std::nullopt, .body = std::nullopt,
                                .error = QString::fromStdString(failureText(result.error()))});
                    return;
                }
                const auto& issues = result.get().issues;
                if (issues.empty()) {
                    completion({.title = std::nullopt, .body = std::nullopt, .error = QString::fromLatin1(kNoClearIssue)});
                    return;
                }
                QStringList parts;
                // The issues become one draft. With two of them, the first gives the title and the
                // body holds both, separated by a blank line.
                for (const auto& issue : issues) parts << QString::fromStdString(issue.markdown(ordered));
                completion({.title = QString::fromStdString(issues.front().title),
                            .body = parts.join(QStringLiteral("\n\n")),
                            .error = std::nullopt});
            });
    });
}

// ---- publishing ------------------------------------------------------------------------------

void PostCaptureWorkflow::publishToIntegration(const CloudAuthSession& session, IntegrationPost post,
                                               std::function<void(const CloudIntegrationShareResult&)> published,
                                               std::function<void(const std::exception& error)> failed) {
    // The workflow is the context of this completion, so neither callback runs once it has gone.
    // Otherwise one of the two is called, not both.
    WorkerPool::shared().runThen(
        this,
        [client = cloudClient(), base = endpoint(), session, post = std::move(post)] {
            return client.shareToIntegration(base, session, post.provider, post.shareUrl, post.title, post.message,
                                             post.target, post.body);
        },
        [published, failed](Outcome<CloudIntegrationShareResult> reply) {
            try {
                // get() rethrows what the worker threw. Calling published after the try block
                // keeps an exception from published itself from being reported as a failed post.
                reply.get();
            } catch (const std::exception& error) {
                return failed(error);
            }
            published(reply.get());
        });
}

} // namespace brimlark
