/*
 * Tries to open a page or show a path, and falls back to an alert that says where it is. The page
 * functions narrow down step by step: the PageOpeners overload fills in defaults, the next one
 * tries the opener, and sayWherePageIs builds the alert and handles the copy button. Paths take a
 * shorter way, with a single OK button and wording chosen by kind. The functions that open
 * something return true only when the opener or show callback reports success, whatever the user
 * does in the alert.
 */
#include "app/controls/OpenOrSayWhere.h"

#include "platform/desktop/Clipboard.h"
#include "platform/desktop/WebLink.h"

#include <memory>

namespace brimlark {

int sayWherePageIs(Prompts& prompts, platform::Clipboard& clipboard, const UnopenedPage& page) {
    // The same string is shown and copied, so the clipboard matches what the user read.
    const QString address = page.shown.isEmpty() ? page.address.toString(QUrl::FullyEncoded) : page.shown;
    QString text = page.lead + QStringLiteral("\n\n") + address;
    if (!page.after.isEmpty()) text += QStringLiteral("\n\n") + page.after;
    const int chosen = prompts.runAlert({.style = AlertStyle::warning,
                                         .message = page.title,
                                         .informativeText = text,
                                         .buttons = QStringList{page.copyButton} + page.moreButtons});
    if (chosen == 0) clipboard.copyText(address);
    // The copy button sits at index 0, so the others shift down by one: 1 becomes 0, 2 becomes 1.
    // Both 0 and a negative answer become -1.
    return chosen > 0 ? chosen - 1 : -1;
}

bool openPageOrSayWhere(platform::LinkOpener& opener, Prompts& prompts, platform::Clipboard& clipboard,
                        const UnopenedPage& page) {
    if (opener.open(page.address)) return true;
    // A link the opener refuses on principle is no address to hand out either.
    if (platform::isOpenableWebLink(page.address)) sayWherePageIs(prompts, clipboard, page);
    return false;
}

bool openPageOrSayWhere(const PageOpeners& openers, QWidget* window, const UnopenedPage& page) {
    std::unique_ptr<Prompts> own;
    // Made only when the caller names no prompts, which is exactly when *own is dereferenced
    // below. It lives until the alert has been answered, as the call returns only then.
    if (!openers.prompts) own = std::make_unique<QtPrompts>(window);
    return openPageOrSayWhere(openers.opener ? *openers.opener : platform::systemLinkOpener(),
                              openers.prompts ? *openers.prompts : *own,
                              openers.clipboard ? *openers.clipboard : platform::systemClipboard(), page);
}

namespace {

struct PathWords {
    const char* title;
    const char* lead;
};

PathWords wordsFor(ShownPath kind) {
    switch (kind) {
    case ShownPath::folder: return {"Couldn't Open the Folder", "No file browser opened this folder. It is here:"};
    case ShownPath::openedFile:
        return {"Couldn't Open the File",
                "No application on this desktop opened this file. Open it from your file browser; it is here:"};
    // Leaves the switch for the return below, which also covers a value outside the enum.
    case ShownPath::file: break;
    }
    return {"Couldn't Show the File", "No file browser showed this file. It is here:"};
}

} // namespace

bool showPathOrSayWhere(const std::function<bool(const std::string&)>& show, Prompts& prompts,
                        const std::string& path, ShownPath kind) {
    // The alert appears only after show has answered false, and its answer is ignored because OK
    // is the only button.
    if (show(path)) return true;
    const PathWords words = wordsFor(kind);
    prompts.runAlert({.style = AlertStyle::warning,
                      .message = QString::fromUtf8(words.title),
                      .informativeText = QString::fromUtf8(words.lead) + QStringLiteral("\n\n") + QString::fromStdString(path),
                      .buttons = {QStringLiteral("OK")}});
    return false;
}

} // namespace brimlark
