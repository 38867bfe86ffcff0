/*
 * Builds the errors that cloud calls throw, pairing each case with a description for the user and,
 * for two cases, a payload. Cases without payload take their text from a fixed table; the two with
 * one go through factories that compose the description first and then fill in the payload fields.
 * Every path ends in the private constructor, which hands the domain, the case's position and the
 * description to Error.
 */
#include "CloudClientError.h"

#include <stdexcept>
#include <utility>

namespace brimlark {
namespace {
// Throws std::logic_error for the two payload cases, so building one without its factory fails at
// once instead of giving an error with no status or provider.
std::string fixedDescription(CloudClientError::Case kind) {
    using Case = CloudClientError::Case;
    switch (kind) {
    case Case::missingEndpoint: return "Set the Cloudflare upload endpoint first.";
    case Case::insecureEndpoint: return "Cloudflare upload endpoint must use HTTPS.";
    case Case::invalidEndpoint: return "Cloudflare upload endpoint is invalid.";
    case Case::missingCapture: return "Missing capture to upload.";
    case Case::missingAuthSession: return "Sign in with Apple or Google to upload to Brimlark Cloud.";
    case Case::invalidHTTPResponse: return "Brimlark Cloud returned an invalid HTTP response.";
    case Case::invalidMultipartPartSize: return "Invalid multipart upload part size.";
    case Case::emptyCaptureFile: return "The capture file is empty or unreadable.";
    case Case::missingDashboardKey: return "Missing Brimlark Cloud library key.";
    case Case::corruptCloudLibrary:
        return "Your Brimlark Cloud library could not be decrypted with this account's key.";
    // Listed by name rather than under a default label, so a compiler that checks enum switches
    // can point out a newly added case without text.
    case Case::httpFailure:
    case Case::integrationNeedsConnection: break;
    }
    throw std::logic_error("This cloud error case carries a payload.");
}
} // namespace

// The code is the enum position, so missingEndpoint, third in the list, gets 2; reordering the
// cases changes the codes.
CloudClientError::CloudClientError(Case kind, std::string description)
    : Error(kCloudErrorDomain, static_cast<long>(kind), std::move(description)), kind_(kind) {}

CloudClientError::CloudClientError(Case kind) : CloudClientError(kind, fixedDescription(kind)) {}

CloudClientError CloudClientError::httpFailure(long statusCode, std::string message) {
    // Copies message, because it is stored again below. An empty message with status 503 gives
    // "Upload failed with HTTP 503."
    CloudClientError error(Case::httpFailure, !message.empty() ? message
                                                               : "Upload failed with HTTP " +
                                                                     std::to_string(statusCode) + ".");
    error.statusCode_ = statusCode;
    error.serverMessage_ = std::move(message);
    return error;
}

CloudClientError CloudClientError::integrationNeedsConnection(std::string provider, std::string authUrl,
                                                              std::string message) {
    // Reads provider for the fallback text, so the moves must come after this statement.
    CloudClientError error(Case::integrationNeedsConnection,
                           !message.empty() ? message : "Connect " + provider + " to Brimlark, then retry.");
    error.provider_ = std::move(provider);
    error.authUrl_ = std::move(authUrl);
    error.serverMessage_ = std::move(message);
    return error;
}

CloudClientError CloudClientError::invalidSignInPage() {
    return CloudClientError(Case::invalidEndpoint, "The sign-in page Brimlark Cloud gave is not a web page.");
}

} // namespace brimlark
