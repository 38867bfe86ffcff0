#pragma once
// Which outside links this program hands to a browser, and the opener that does it.
// Links come from servers and stored files, so a scheme that starts a local program
// (file:, javascript:, a custom handler) must never reach the desktop's opener.

#include <QUrl>

#include <string_view>
#include <vector>

namespace brimlark::platform {

// True for an absolute https link with a host, or http to this machine
// ("localhost", "127.0.0.1", "[::1]"), where nothing crosses a network.
bool isOpenableWebLink(const QUrl& url);
bool isOpenableWebLink(std::string_view text);  // parsed strictly; unparsable text is refused

// Opens a web link in the user's browser. Callers check `isOpenableWebLink` first;
// implementations refuse anything else as well and answer false.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    virtual bool open(const QUrl& url) = 0;
};

// Records what it was asked to open; answers `succeeds`.
class FakeLinkOpener final : public LinkOpener {
public:
    bool open(const QUrl& url) override;

    std::vector<QUrl> opened;  // only links that passed the check
    int refused = 0;           // calls with a link the check turned away
    bool succeeds = true;
};

// The desktop's own opener, one per process: the XDG OpenURI portal over D-Bus
// when it answers, else `xdg-open` started with an argument list. A link can
// carry a secret (the dashboard link holds the session token), so `xdg-open`
// never sees the link itself: it gets a redirect page of ours (0600, created
// exclusively in the runtime folder), removed after 60 s and when the process ends.
LinkOpener& systemLinkOpener();

} // namespace brimlark::platform
