#include "app/controls/OpenOrSayWhere.h"

#include "platform/desktop/Clipboard.h"
#include "platform/desktop/WebLink.h"

namespace brimlark {

int sayWherePageIs(Prompts& prompts, platform::Clipboard& clipboard, const UnopenedPage& page) {
    const QString address = page.address.toString(QUrl::FullyEncoded);
    QString text = page.lead + QStringLiteral("\n\n") + address;
    if (!page.after.isEmpty()) text += QStringLiteral("\n\n") + page.after;
    const int chosen = prompts.runAlert({.style = AlertStyle::warning,
                                         .message = page.title,
                                         .informativeText = text,
                                         .buttons = QStringList{QStringLiteral("Copy Link")} + page.moreButtons});
    if (chosen == 0) clipboard.copyText(address);
    return chosen > 0 ? chosen - 1 : -1;
}

bool openPageOrSayWhere(platform::LinkOpener& opener, Prompts& prompts, platform::Clipboard& clipboard,
                        const UnopenedPage& page) {
    if (opener.open(page.address)) return true;
    // A link the opener refuses on principle is no address to hand out either.
    if (platform::isOpenableWebLink(page.address)) sayWherePageIs(prompts, clipboard, page);
    return false;
}

bool showPathOrSayWhere(const std::function<bool(const std::string&)>& show, Prompts& prompts,
                        const std::string& path, ShownPath kind) {
    if (show(path)) return true;
    const bool folder = kind == ShownPath::folder;
    prompts.runAlert({.style = AlertStyle::warning,
                      .message = folder ? QStringLiteral("Couldn't Open the Folder") : QStringLiteral("Couldn't Show the File"),
                      .informativeText = (folder ? QStringLiteral("No file browser opened this folder. It is here:")
                                                 : QStringLiteral("No file browser showed this file. It is here:")) +
                                         QStringLiteral("\n\n") + QString::fromStdString(path),
                      .buttons = {QStringLiteral("OK")}});
    return false;
}

} // namespace brimlark
