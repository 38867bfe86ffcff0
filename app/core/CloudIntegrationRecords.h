#pragma once
// The cloud service's integration records: a connected tool account and a Slack channel list. They
// are plain values kept below every window folder, so the sheets that show them need not reach up
// into the cloud client (which itself builds on the sharing records).

#include <string>
#include <variant>
#include <vector>

namespace brimlark {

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

} // namespace brimlark
