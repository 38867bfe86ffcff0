#pragma once
// The in-memory records the cloud client hands to the rest of the application.
// The routes fill them from reply members and build request bodies member by
// member, so none of them has a JSON form of its own.

#include "CloudAuthSession.h"

#include "app/core/CloudIntegrationRecords.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brimlark {

// The answer to the start of a browser sign-in.
struct CloudDeviceAuthStart {
    std::optional<CloudAuthProvider> provider;  // none when the reply names none or an unknown one
    std::string authUrl;
    std::string pollToken;
    Date expiresAt;
    bool operator==(const CloudDeviceAuthStart&) const = default;
};

// One poll: pending without a session, or done with one.
struct CloudDeviceAuthPoll {
    bool pending = true;
    std::optional<CloudAuthSession> session;
    bool operator==(const CloudDeviceAuthPoll&) const = default;
};

// What one upload asks for; an empty text means "not given".
struct CloudUploadOptions {
    std::string visibility;
    std::string teamId;
    std::string sourceFileOverride;
    std::string existingShareId;
    bool operator==(const CloudUploadOptions&) const = default;
};

struct CloudUploadResult {
    json::Json responseBody = json::Json::object();
    std::string shareId;
    std::string shareKey;
    std::string visibility;
    std::string teamId;
    std::string shareUrl;
};

struct CloudIntegrationShareResult {
    std::optional<std::string> externalUrl;
};

struct ShareTranscriptSegment {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::string text;
    std::string speaker;  // empty when unknown
};

} // namespace brimlark
