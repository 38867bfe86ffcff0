#include "AccountCommands.h"
#include "RouteCommands.h"

#include "app/cloud/CloudAccount.h"
#include "platform/desktop/SystemLinkOpener.h"

#include <QCoreApplication>

#include <iostream>
#include <string>
#include <thread>

namespace brimlark::cloudctl {
namespace {

// The account's alerts as lines on standard error.
class TerminalAlerts final : public Prompts {
public:
    int runAlert(const AlertRequest& request) override {
        ++shown;
        // The text may be the service's own ("error" of a reply).
        std::cerr << "brimlark-cloudctl: " << printable(request.message.toStdString()) << ": "
                  << printable(request.informativeText.toStdString()) << "\n";
        return 0;
    }
    std::optional<std::filesystem::path> chooseSaveFile(const SavePanelRequest&) override { return std::nullopt; }
    int shown = 0;
};

// Prints the sign-in page for the user to open. The page link carries no session: the poll
// token, which alone is answered with one, never leaves this process.
class PrintingOpener final : public platform::LinkOpener {
public:
    bool open(const QUrl& url) override {
        if (!platform::isOpenableWebLink(url)) return false;
        std::cout << "Open this page to sign in: " << url.toString(QUrl::FullyEncoded).toStdString() << "\n"
                  << "Waiting for the browser…" << std::endl;
        return true;
    }
};

// The sign-in page on the terminal first, as without --open, then the desktop's browser: an opener
// that answers "done" without showing anything, or keeps running for a while, must not leave the
// person with nothing to go on while the sign-in waits (it can be finished anywhere).
class PrintingThenBrowserOpener final : public platform::LinkOpener {
public:
    bool open(const QUrl& url) override {
        if (!printer.open(url)) return false;
        if (!platform::systemLinkOpener().open(url))
            std::cerr << "brimlark-cloudctl: no browser opened the sign-in page; open it yourself, on this or "
                         "another device\n";
        return true;
    }
    PrintingOpener printer;
};

// Where the account's pages go. Only the sign-in page is ever printed: the dashboard's link carries
// the session, and when no browser takes it the account says where the page is without it.
enum class PageOpening { print, printThenBrowser, browser };

// The account object of this process, as the application makes it.
struct Account {
    explicit Account(PageOpening opening)
        : account({.store = store, .opener = opener(opening), .prompts = alerts, .clock = clock}) {}
    platform::LinkOpener& opener(PageOpening opening) {
        switch (opening) {
        case PageOpening::print: return printer;
        case PageOpening::printThenBrowser: return printerThenBrowser;
        case PageOpening::browser: break;
        }
        return platform::systemLinkOpener();
    }
    AuthSessionStore store;
    SystemSignInClock clock;
    TerminalAlerts alerts;
    PrintingOpener printer;
    PrintingThenBrowserOpener printerThenBrowser;
    CloudAccount account;
};

// Without a portal the browser reads a redirect page of ours, which goes when
// this process ends: a command that ends at once waits for the page's minute.
void keepRedirectPagesForTheBrowser() {
    auto* opener = dynamic_cast<platform::SystemLinkOpener*>(&platform::systemLinkOpener());
    if (!opener || opener->pendingPages().empty()) return;
    std::cerr << "brimlark-cloudctl: the browser gets a page of ours; it is kept for a minute (Ctrl-C ends sooner)\n";
    while (!opener->pendingPages().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

bool handOffExpired(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.domain() == kAuthErrorDomain && e.code() == kSignInExpiredCode;
    } catch (...) {
        return false;
    }
}

void noteMemoryOnly() {
    if (platform::SecretStore::backend() == platform::SecretBackend::processMemory)
        std::cerr << "brimlark-cloudctl: no Secret Service answers on the session bus; the session lives in this "
                     "process's memory only and ends with it\n";
}

} // namespace

int signIn(int argc, char** argv) {
    const bool open = argc == 3 && std::string(argv[2]) == "--open";
    if (argc != 2 && !open) return -1;
    QCoreApplication app(argc, argv);
    noteMemoryOnly();
    Account account(open ? PageOpening::printThenBrowser : PageOpening::print);
    int status = 1;
    // The account's own watcher has printed any failure by the time this runs.
    account.account.beginSignIn()->then([&](Outcome<CloudAuthSession> result) {
        if (result.succeeded()) {
            const CloudAuthSession& session = result.get();
            std::cout << "Signed in: " << printable(session.email.empty() ? cloudAuthProviderDisplayName(session.provider)
                                                                           : session.email)
                      << " (" << cloudAuthProviderDisplayName(session.provider) << "); the session expires at "
                      << formatISO8601Milliseconds(session.expiresAt) << ".\n";
            status = 0;
        } else if (handOffExpired(result.error())) {
            std::cerr << "brimlark-cloudctl: the sign-in was not finished in the browser in time (the page lasts "
                      << std::chrono::duration_cast<std::chrono::minutes>(CloudAccount::kHandOffTimeLimit).count()
                      << " minutes at most); run brimlark-cloudctl signin again\n";
        }
        app.quit();
    });
    app.exec();
    return status;
}

int signOut(int argc, char** argv) {
    if (argc != 2) return -1;
    QCoreApplication app(argc, argv);
    noteMemoryOnly();
    Account account(PageOpening::print);
    account.account.signOut();
    // The revocation is the application's background work; a command waits for it.
    WorkerPool::shared().waitForDone();
    if (account.alerts.shown) return 1;
    std::cout << "Signed out: the stored session is deleted.\n";
    return 0;
}

int dashboard(int argc, char** argv) {
    std::string tab;
    bool open = false;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--tab" && i + 1 < argc) {
            tab = argv[++i];
        } else if (argument == "--open") {
            open = true;
        } else {
            return -1;
        }
    }
    QCoreApplication app(argc, argv);
    Account account(open ? PageOpening::browser : PageOpening::print);
    const auto session = account.account.currentAuthSession();
    if (!session) {
        std::cerr << "brimlark-cloudctl: signed out; run brimlark-cloudctl signin first\n";
        return 1;
    }
    if (open) {
        account.account.openCloudLibraryBrowser(tab);
        if (account.alerts.shown) return 1;
        keepRedirectPagesForTheBrowser();
        return 0;
    }
    // The link as text, with the session's token hidden: the fragment is rebuilt around it.
    const std::string withToken = CloudClient::dashboardBrowserURL(cloudEndpoint(), "T", tab).toString(QUrl::FullyEncoded).toStdString();
    const std::string marker = "session=T";
    std::string shown = withToken;
    if (const auto at = shown.find(marker); at != std::string::npos) shown.replace(at, marker.size(), "session=<hidden>");
    std::cout << shown << "\n";
    return 0;
}

} // namespace brimlark::cloudctl
