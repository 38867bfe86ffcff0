#pragma once
// The parts of the desktop's link opener that tests look at: the redirect page
// handed to `xdg-open` and the opener with its portal and fallback.

#include "WebLink.h"

#include <QString>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

namespace brimlark::platform {

// An HTML page that sends the browser on to `url` at once (and offers the link
// for a browser that does not follow), with the link escaped for an attribute.
QString redirectPageHTML(const QUrl& url);

class SystemLinkOpener final : public LinkOpener {
public:
    struct Options {
        std::chrono::milliseconds pageLifetime{60000};
        int portalTimeoutMs = 5000;
    };
    SystemLinkOpener();
    explicit SystemLinkOpener(Options options);
    // Removes every redirect page still there.
    ~SystemLinkOpener() override;

    // Refuses (false, nothing started) what isOpenableWebLink refuses; true when
    // the portal took the link or `xdg-open` took it (runOpenerProgram); false when
    // neither did (no portal, and no browser registered).
    bool open(const QUrl& url) override;

    // Redirect pages written and not yet removed.
    std::set<std::filesystem::path> pendingPages() const;

private:
    bool openWithPortal(const QUrl& url) const;
    bool openWithXdgOpen(const QUrl& url);

    struct Pages;
    Options options_;
    std::shared_ptr<Pages> pages_;
};

} // namespace brimlark::platform
