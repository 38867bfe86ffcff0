#pragma once
// Once per launch: tell the service the application started (an anonymous
// device id and the version) and ask whether this version is still supported;
// when it is not, offer the download page. Never shows an error, never holds the
// launch: the requests run on a worker, the alert comes back to the main thread.
//
// The addresses belong to the service's own origin, never to an endpoint from the
// environment. The origin is handed in, so tests and tools name their fake and
// nothing but the application itself reaches the real service.

#include "app/cloud/HTTPTransport.h"
#include "app/controls/Prompts.h"
#include "app/core/MainThread.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/WebLink.h"

#include <QSettings>

#include <memory>
#include <optional>
#include <string>

namespace brimlark {

inline constexpr const char* kDeviceIdSettingsKey = "brimlark.telemetry.deviceId";
inline constexpr const char* kLaunchCheckClient = "mac";  // the service's name for this client family
inline constexpr double kLaunchCheckTimeoutSeconds = 10;

struct ClientConfig {
    bool ok = false;
    bool outdated = false;
    std::optional<std::string> minVersion;
    std::optional<std::string> notice;
};
// A configuration answer: "ok" and "outdated" booleans are required, "minVersion"
// and "notice" read when texts. None for anything else.
std::optional<ClientConfig> decodeClientConfig(std::string_view body);

// Where the device id is kept: the application's own QSettings ("Brimlark", "Brimlark").
std::unique_ptr<QSettings> openUserDefaults();

class ClientUpdateCheck {
public:
    struct Services {
        std::string origin;   // the service's origin (tests: their fake's)
        std::string version;  // the built version; empty is sent as "0"
        QSettings& settings;  // holds the device id
        Prompts& prompts;
        platform::LinkOpener& opener;
        const HTTPSession& session = HTTPSession::shared();
        // Where "Copy Link" puts the download page when no browser opens it.
        platform::Clipboard& clipboard = platform::systemClipboard();
    };

    // "0" for an empty version.
    static std::string appVersion(const std::string& builtVersion);
    // The stored device id; on the first call a new lower-case UUID, stored.
    static std::string deviceId(QSettings& settings);

    // Main thread: reads the version and device id, then pings and asks for the
    // configuration on a worker; an outdated answer shows the alert on the main
    // thread while `guard` lives. `services` must live as long as `guard`.
    static void runAtLaunch(const Services& services, Guard guard);

    // Blocking; any failure is ignored.
    static void sendLaunchPing(const std::string& origin, const HTTPSession& session, const std::string& version,
                               const std::string& deviceId);
    // Blocking; any failure (transport, not JSON, "ok" or "outdated" missing) gives none.
    // The HTTP status is not looked at.
    static std::optional<ClientConfig> fetchClientConfig(const std::string& origin, const HTTPSession& session,
                                                         const std::string& version);
    // The alert; "Download Update" opens "<origin>/download". Main thread.
    static void presentUpdateAlert(const Services& services, const std::optional<std::string>& notice,
                                   const std::optional<std::string>& minVersion);
    // The alert's informative text.
    static std::string updateAlertText(const std::string& version, const std::optional<std::string>& notice,
                                       const std::optional<std::string>& minVersion);
};

} // namespace brimlark
