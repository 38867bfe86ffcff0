#pragma once
// The error of every cloud operation: one case per way a call can fail, each
// with the text the user sees (the service's own text for the first two).

#include "platform/foundation/Error.h"

#include <string>

namespace brimlark {

inline constexpr const char* kCloudErrorDomain = "Brimlark.Cloud";

class CloudClientError : public Error {
public:
    // In this order; the error's code is the case's position.
    enum class Case {
        httpFailure,
        integrationNeedsConnection,
        missingEndpoint,
        insecureEndpoint,
        invalidEndpoint,
        missingCapture,
        missingAuthSession,
        invalidHTTPResponse,
        invalidMultipartPartSize,
        emptyCaptureFile,
        missingDashboardKey,
        corruptCloudLibrary,
    };

    // A case without payload (not httpFailure or integrationNeedsConnection).
    explicit CloudClientError(Case kind);
    static CloudClientError httpFailure(long statusCode, std::string message);
    static CloudClientError integrationNeedsConnection(std::string provider, std::string authUrl, std::string message);
    // invalidEndpoint for the sign-in page a hand-off's start gave, which is no web page:
    // the text names that page, not the endpoint (which the start reached).
    static CloudClientError invalidSignInPage();

    Case kind() const { return kind_; }
    long statusCode() const { return statusCode_; }
    // The payload's message as given (may be empty); message() is the description.
    const std::string& serverMessage() const { return serverMessage_; }
    const std::string& provider() const { return provider_; }
    const std::string& authUrl() const { return authUrl_; }

private:
    CloudClientError(Case kind, std::string description);
    Case kind_;
    long statusCode_ = 0;
    std::string serverMessage_;
    std::string provider_;
    std::string authUrl_;
};

} // namespace brimlark
