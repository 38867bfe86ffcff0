/*
 * Opens web links in the browser, first through the desktop portal over D-Bus and, when that does
 * not answer with a reply, through `xdg-open`. The second way passes a private local page that
 * redirects to the link, so the program's arguments name only that page. Pages on disk are
 * recorded in a shared Pages object and deleted after pageLifetime, at once when `xdg-open` fails,
 * or when the opener is destroyed.
 */
#include "SystemLinkOpener.h"

#include "OpenerProgram.h"

#include "platform/foundation/DelayedWork.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStandardPaths>
#include <QVariantMap>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

namespace brimlark::platform {

// The redirect pages still to be deleted. The mutex covers both the set and the deletions, so a
// delayed removal, open, pendingPages and the destructor cannot get in each other's way.
struct SystemLinkOpener::Pages {
    mutable std::mutex mutex;
    std::set<std::filesystem::path> paths;

    void add(const std::filesystem::path& path) {
        std::lock_guard lock(mutex);
        paths.insert(path);
    }
    void remove(const std::filesystem::path& path) {
        std::lock_guard lock(mutex);
        // Only the call that takes the path out of the set deletes the file; a later one for the
        // same path does nothing.
        if (paths.erase(path) == 0) return;
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    void removeAll() {
        std::lock_guard lock(mutex);
        for (const auto& path : paths) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
        paths.clear();
    }
};

namespace {

// Writes `text` to a new file of a fresh name in `folder`: created exclusively,
// readable by the user alone from the start. None when that fails.
std::optional<std::filesystem::path> writePrivatePage(const std::filesystem::path& folder, const QByteArray& text) {
    // mkstemps writes the chosen name over the XXXXXX in this buffer, so it needs a writable
    // string; the 5 passed below is the length of ".html".
    std::string name = (folder / "brimlark-link-XXXXXX.html").string();
    const int fd = ::mkstemps(name.data(), 5);  // O_EXCL and mode 0600
    if (fd < 0) return std::nullopt;
    qsizetype written = 0;
    while (written < text.size()) {
        // A write may take just part of the text, so each round goes on from `written`. An
        // interrupted write is tried again; another failure leaves the count short, and the check
        // below then drops the page.
        const ssize_t n = ::write(fd, text.constData() + written, static_cast<size_t>(text.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += n;
    }
    const bool closed = ::close(fd) == 0;
    if (written != text.size() || !closed) {
        ::unlink(name.c_str());
        return std::nullopt;
    }
    return std::filesystem::path(name);
}

} // namespace

QString redirectPageHTML(const QUrl& url) {
    const QString link = url.toString(QUrl::FullyEncoded).toHtmlEscaped();
    // One arg call fills both places and does not scan the inserted text, so a "%20" inside the
    // link stays as it is.
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                          "<meta name=\"referrer\" content=\"no-referrer\">"
                          "<meta http-equiv=\"refresh\" content=\"0; url=%1\">"
                          "<title>Brimlark</title></head>\n"
                          "<body><p><a href=\"%1\">Continue in the browser</a></p></body></html>\n")
        .arg(link);
}

SystemLinkOpener::SystemLinkOpener() : SystemLinkOpener(Options{}) {}

SystemLinkOpener::SystemLinkOpener(Options options)
    : options_(options), pages_(std::make_shared<Pages>()) {}

SystemLinkOpener::~SystemLinkOpener() { pages_->removeAll(); }

bool SystemLinkOpener::open(const QUrl& url) {
    // The one check for both ways: neither helper repeats it.
    if (!isOpenableWebLink(url)) return false;
    return openWithPortal(url) || openWithXdgOpen(url);
}

std::set<std::filesystem::path> SystemLinkOpener::pendingPages() const {
    std::lock_guard lock(pages_->mutex);
    return pages_->paths;
}

bool SystemLinkOpener::openWithPortal(const QUrl& url) const {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    auto message = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                  "org.freedesktop.portal.OpenURI", "OpenURI");
    // In the order the portal's method takes them: parent window, link, options.
    message << QString() << url.toString(QUrl::FullyEncoded) << QVariantMap();
    // Without a portal the bus answers at once that no one owns the name.
    const auto reply = bus.call(message, QDBus::Block, options_.portalTimeoutMs);
    // Errors and timeouts come back as another message type, and open then goes on to `xdg-open`.
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool SystemLinkOpener::openWithXdgOpen(const QUrl& url) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) return false;
    const auto page = writePrivatePage(folder.toStdString(), redirectPageHTML(url).toUtf8());
    if (!page) return false;
    // Recorded before the program runs, so the page is already known to pendingPages while
    // runOpenerProgram waits.
    pages_->add(*page);
    const QString pageLink = QUrl::fromLocalFile(QString::fromStdString(page->string())).toString();
    // Without a browser registered, `xdg-open` says so by its status: the link was not opened.
    if (!runOpenerProgram(QStringLiteral("xdg-open"), {pageLink})) {
        pages_->remove(*page);
        return false;
    }
    // The browser reads the page within moments; it must not stay on disk.
    DelayedWork::schedule(options_.pageLifetime, [pages = std::weak_ptr<Pages>(pages_), path = *page] {
        // The weak pointer lets this work outlive the opener: once the destructor has removed the
        // pages and let go of the set, lock gives null and nothing is left to do.
        if (const auto owner = pages.lock()) owner->remove(path);
    });
    return true;
}

LinkOpener& systemLinkOpener() {
    static SystemLinkOpener opener;
    return opener;
}

} // namespace brimlark::platform
