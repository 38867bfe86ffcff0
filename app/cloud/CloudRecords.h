#pragma once
// The in-memory records the cloud client hands to the rest of the application.
// The routes fill them from reply members and build request bodies member by
// member, so none of them has a JSON form of its own.

#include "CloudAuthSession.h"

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

struct CloudIntegrationConnection {
    std::string provider;  // never empty
    std::string accountName;
    std::string accountId;
    std::string teamId;
    bool operator==(const CloudIntegrationConnection&) const = default;
};

struct CloudSlackChannel {
    std::string id;  // never empty
    std::string name;
    bool isPrivate = false;
    bool operator==(const CloudSlackChannel&) const = default;
};

// Channels to offer, a failure to show, or "Slack is not connected".
class CloudSlackChannelsResult {
public:
    struct NeedsConnection {
        bool operator==(const NeedsConnection&) const = default;
    };
    using Value = std::variant<std::vector<CloudSlackChannel>, std::string, NeedsConnection>;

    static CloudSlackChannelsResult channels(std::vector<CloudSlackChannel> list) { return {Value(std::move(list))}; }
    static CloudSlackChannelsResult error(std::string text) { return {Value(std::in_place_index<1>, std::move(text))}; }
    static CloudSlackChannelsResult needsConnection() { return {Value(NeedsConnection{})}; }

    const std::vector<CloudSlackChannel>* channelList() const { return std::get_if<0>(&value_); }
    const std::string* errorText() const { return std::get_if<1>(&value_); }
    bool isNeedsConnection() const { return std::holds_alternative<NeedsConnection>(value_); }

    bool operator==(const CloudSlackChannelsResult&) const = default;

private:
    CloudSlackChannelsResult(Value value) : value_(std::move(value)) {}
    Value value_;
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
