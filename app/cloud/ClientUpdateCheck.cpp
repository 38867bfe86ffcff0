/*
 * Runs the launch check: the version and device id are gathered first, a worker then sends the
 * ping and asks for the configuration, and the completion shows an alert if the answer says this
 * version is outdated. Network and decoding failures end as an empty configuration, so the user
 * sees nothing of them. The device id is kept in the settings and reused on later launches.
 */
#include "ClientUpdateCheck.h"
#include "CloudClient.h"
#include "app/controls/OpenOrSayWhere.h"

#include "app/core/WorkerPool.h"
#include "platform/foundation/Uuid.h"

namespace brimlark {

std::optional<ClientConfig> decodeClientConfig(std::string_view body) {
    const auto document = json::tryParseDocument(body);
    if (!document || !document->is_object()) return std::nullopt;
    const auto ok = document->find("ok"), outdated = document->find("outdated");
    // Both flags must be present and real booleans: {"ok":1,"outdated":true} is refused as a
    // whole, so a malformed reply cannot raise the alert.
    if (ok == document->end() || !ok->is_boolean() || outdated == document->end() || !outdated->is_boolean())
        return std::nullopt;
    ClientConfig config{.ok = ok->get<bool>(), .outdated = outdated->get<bool>()};
    config.minVersion = replyString(*document, "minVersion");
    config.notice = replyString(*document, "notice");
    return config;
}

std::unique_ptr<QSettings> openUserDefaults() {
    return std::make_unique<QSettings>(QStringLiteral("Brimlark"), QStringLiteral("Brimlark"));
}

std::string ClientUpdateCheck::appVersion(const std::string& builtVersion) {
    return builtVersion.empty() ? "0" : builtVersion;
}

std::string ClientUpdateCheck::deviceId(QSettings& settings) {
    const QString stored = settings.value(QString::fromLatin1(kDeviceIdSettingsKey)).toString();
    // An empty stored value counts as no id, so it is replaced by a new one.
    if (!stored.isEmpty()) return stored.toStdString();
    const QString created = QString::fromStdString(makeUUIDString()).toLower();
    settings.setValue(QString::fromLatin1(kDeviceIdSettingsKey), created);
    // Writes the new id out now, rather than leaving it to a later flush that an early end of the
    // process could prevent.
    settings.sync();
    return created.toStdString();
}

void ClientUpdateCheck::runAtLaunch(const Services& services, Guard guard) {
    // Both values are read before the worker starts, so the QSettings reference is not used from
    // another thread.
    const std::string version = appVersion(services.version);
    const std::string device = deviceId(services.settings);
    // Only the completion follows this pointer, and it runs under the guard; the worker's lambda
    // must not capture it.
    const Services* check = &services;
    // The worker holds copies only: the services may be gone before it ends.
    WorkerPool::shared().runThen(
        std::move(guard),
        [origin = services.origin, session = services.session, version, device] {
            // The ping swallows its own exceptions, so a failed one still lets the configuration
            // request run. The two go one after the other, each with its own 10-second timeout.
            sendLaunchPing(origin, session, version, device);
            return fetchClientConfig(origin, session, version);
        },
        [check](brimlark::Outcome<std::optional<ClientConfig>> outcome) {
            if (!outcome.succeeded()) return;
            const auto& config = outcome.get();
            // Only "outdated" decides about the alert; "ok" has to be there for decoding but is
            // not consulted here.
            if (config && config->outdated) presentUpdateAlert(*check, config->notice, config->minVersion);
        });
}

void ClientUpdateCheck::sendLaunchPing(const std::string& origin, const HTTPSession& session, const std::string& version,
                                       const std::string& deviceId) {
    try {
        // The nested braces make "events" an array of one object: [{"event":"app_launch"}].
        const json::Json body = {{"client", kLaunchCheckClient},
                                 {"clientVersion", version},
                                 {"deviceId", deviceId},
                                 {"events", json::Json::array({{{"event", "app_launch"}}})}};
        CloudClient(session)
            .request("POST", CloudClient::routeURL(origin, "/v1/telemetry"), json::dumpCompact(body),
                     {{"content-type", "application/json"}}, kLaunchCheckTimeoutSeconds);
    } catch (const std::exception&) {
        // The ping's answer, and its failure, change nothing.
    }
}

std::optional<ClientConfig> ClientUpdateCheck::fetchClientConfig(const std::string& origin, const HTTPSession& session,
                                                                 const std::string& version) {
    try {
        // The version is percent-encoded because a character such as "&" or "+" would otherwise
        // change the meaning of the query.
        const std::string route = std::string("/v1/client-config?client=") + kLaunchCheckClient +
                                  "&version=" + percentEncoded(version, "-_.~");
        const auto response = CloudClient(session)
                                  .request("GET", CloudClient::routeURL(origin, route), std::nullopt,
                                           {{"x-brimlark-client", std::string(kLaunchCheckClient) + "/" + version}},
                                           kLaunchCheckTimeoutSeconds);
        return decodeClientConfig(response.data);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string ClientUpdateCheck::updateAlertText(const std::string& version, const std::optional<std::string>& notice,
                                               const std::optional<std::string>& minVersion) {
    // A non-empty notice replaces the whole text, version numbers included; an empty one is
    // treated like none.
    if (notice && !notice->empty()) return *notice;
    std::string text = "This version of Brimlark (" + version + ") is older than the minimum supported version";
    // With version "1.2" and minimum "1.4" the sentence reads "This version of Brimlark (1.2) is
    // older than the minimum supported version (1.4)."; without a minimum the second bracket is
    // left out.
    if (minVersion) text += " (" + *minVersion + ")";
    return text + ". Please download the latest build to keep cloud features working.";
}

void ClientUpdateCheck::presentUpdateAlert(const Services& services, const std::optional<std::string>& notice,
                                           const std::optional<std::string>& minVersion) {
    const int chosen = services.prompts.runAlert(
        {.style = AlertStyle::warning,
         .message = QStringLiteral("Update Brimlark"),
         .informativeText = QString::fromStdString(updateAlertText(appVersion(services.version), notice, minVersion)),
         .buttons = {QStringLiteral("Download Update"), QStringLiteral("Later")}});
    // The result is compared with the button order above: 0 is "Download Update", and any other
    // value leaves without opening anything.
    if (chosen != 0) return;
    try {
        const QUrl download = CloudClient::browserURL(services.origin, "/download");
        // The address is built from the configured origin, so it is checked to be a web link
        // before it goes to the opener.
        if (platform::isOpenableWebLink(download))
            openPageOrSayWhere(services.opener, services.prompts, services.clipboard, {.address = download});
    } catch (const std::exception&) {
        // An origin that does not make an address: the button does nothing.
    }
}

} // namespace brimlark
