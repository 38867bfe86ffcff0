#pragma once
// Opening a page or a folder for the user, and saying where it is when nothing on this desktop
// opens it (no browser or file browser registered, a folder gone): an alert with the address or
// the path as selectable plain text, and for a page a "Copy Link" button that copies it. Every
// window that opens something goes through here, so a click never ends in silence.

#include "app/controls/Prompts.h"

#include <QUrl>

#include <functional>
#include <string>

namespace brimlark {

namespace platform {
class Clipboard;
class LinkOpener;
} // namespace platform

// The alert for a page nothing opened: `title`; `lead`, the address (or `shown`) on a line of its
// own and `after` as its text; `copyButton` (the default) and then `moreButtons` as its buttons.
struct UnopenedPage {
    QUrl address;
    QString title = QStringLiteral("Couldn't Open the Page");
    QString lead = QStringLiteral("No browser opened this page. Open it in a browser yourself:");
    QString after;
    QStringList moreButtons = {QStringLiteral("OK")};
    // What the alert shows and the copy button copies in place of the whole address (a mail
    // address without its "mailto:"); empty: the address.
    QString shown;
    QString copyButton = QStringLiteral("Copy Link");
};

// Shows the alert; the copy button puts the address (or `shown`) on the clipboard as plain text.
// Answers the index of the chosen button among `moreButtons`, or -1 for the copy button or an
// alert closed otherwise.
int sayWherePageIs(Prompts& prompts, platform::Clipboard& clipboard, const UnopenedPage& page);

// Opens `page.address`; when nothing opens it, sayWherePageIs with `page`. Whether it opened.
bool openPageOrSayWhere(platform::LinkOpener& opener, Prompts& prompts, platform::Clipboard& clipboard,
                        const UnopenedPage& page);

// What a window opens pages with and says where they are through; each left empty is the
// application's own: the desktop's checked opener, alerts over the window, the system clipboard.
struct PageOpeners {
    platform::LinkOpener* opener = nullptr;
    Prompts* prompts = nullptr;
    platform::Clipboard* clipboard = nullptr;
};

// openPageOrSayWhere through `openers`, the alert over `window` unless they name prompts.
bool openPageOrSayWhere(const PageOpeners& openers, QWidget* window, const UnopenedPage& page);

// What a path names and what was asked of it, for the alert's words: shown in the file browser
// (a file, a folder), or opened in the application the desktop has for its type.
enum class ShownPath { file, folder, openedFile };

// Shows `path` with `show` (the desktop's reveal or folder opener, answering whether anything
// opened); when nothing did, an alert gives the path. Whether it was shown.
bool showPathOrSayWhere(const std::function<bool(const std::string&)>& show, Prompts& prompts,
                        const std::string& path, ShownPath kind);

} // namespace brimlark
