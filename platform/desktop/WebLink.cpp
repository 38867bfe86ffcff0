/*
 * Decides which links may go to a browser. The text form parses strictly and asks the QUrl form,
 * and the fake opener asks the same check before it records a link.
 */
#include "WebLink.h"

#include <QString>

namespace brimlark::platform {

bool isOpenableWebLink(const QUrl& url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return true;
    if (scheme != QLatin1String("http")) return false;
    const QString host = url.host().toLower();
    // QUrl::host() drops the brackets of an IPv6 literal, so "[::1]" arrives here as "::1".
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

bool isOpenableWebLink(std::string_view text) {
    const QString link = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
    return isOpenableWebLink(QUrl(link, QUrl::StrictMode));
}

bool FakeLinkOpener::open(const QUrl& url) {
    if (!isOpenableWebLink(url)) {
        ++refused;
        return false;
    }
    opened.push_back(url);
    return succeeds;
}

} // namespace brimlark::platform
