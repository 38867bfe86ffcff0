// The service as a processing service: transcription of a recording's audio,
// AI actions on a transcript, and the account's brand colour.
#include "CloudClient.h"
#include "CloudReplyReading.h"

#include "app/controls/HexColor.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Uuid.h"

#include <charconv>
#include <cmath>

namespace brimlark {
namespace {

// A recording's audio track; past this the file is not one we would send.
constexpr std::size_t kAudioReadLimit = std::size_t{512} << 20;

// The shortest text that reads back to the same number, with ".0" after a
// whole number ("90.0"), as the service's form expects a decimal.
std::string durationText(double seconds) {
    // Ample room: the shortest form of a double needs at most 24 characters.
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // 90 gives "90" and becomes "90.0"; 1.5 stays as it is, and so does "1e+30", where a suffix
    // after the exponent would not be a number. Infinity and NaN get no suffix either.
    if (std::isfinite(seconds) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// "<stem>.m4a" of the name's last component. The name goes inside a quoted
// header parameter, so control characters are dropped and quotes encoded.
std::string audioPartName(const std::string& fileName) {
    // Directories and the last extension go: "clips/Talk.v2.mov" becomes "Talk.v2.m4a".
    const std::string stem = std::filesystem::path(fileName).filename().stem().string();
    std::string name;
    for (const char c : stem + ".m4a") {
        // Where char is signed, the bytes of non-ASCII UTF-8 letters are negative and would pass
        // the "< 0x20" test below, losing those letters. The unsigned value keeps them.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) continue;
        if (c == '"')
            name += "%22";
        else
            name += c;
    }
    return name;
}

} // namespace

// Builds the multipart form completely in memory, the text fields first and the audio last, then
// posts it with the bearer token. The session is checked before the audio file is read, so a
// refused session does not cost that work.
CloudHTTPResponse CloudClient::generateAITranscript(std::string_view endpoint, const CloudAuthSession& authSession,
                                                    const std::filesystem::path& audioFile,
                                                    const std::string& fileName, const std::string& language,
                                                    double durationSeconds, const std::string& prompt) const {
    checkSession(authSession);
    const std::string url = routeURL(endpoint, "/v1/ai/transcripts");
    // A fresh UUID for each request makes it practically impossible for the audio bytes to contain
    // the boundary.
    const std::string boundary = "BrimlarkBoundary-" + makeUUIDString();
    std::string body;
    const auto appendField = [&](const char* name, const std::string& value) {
        // The blank line ends the part's headers. The final CRLF belongs to the next delimiter,
        // not to the value.
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    appendField("language", language);
    appendField("durationSeconds", durationText(durationSeconds));
    appendField("fileName", fileName);
    // Trimming only decides whether there is a prompt; a prompt that has text is sent with its
    // spaces intact.
    if (!cloud_reply::trimmed(prompt).empty()) appendField("prompt", prompt);
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
            audioPartName(fileName) + "\"\r\nContent-Type: audio/mp4\r\n\r\n";
    body += readFile(audioFile, kAudioReadLimit);
    // The leading CRLF separates the audio from the delimiter, and the two dashes after the
    // boundary mark the end of the form.
    body += "\r\n--" + boundary + "--\r\n";

    const auto response =
        request("POST", url, body,
                bearerHeaders(authSession.token, {{"content-type", "multipart/form-data; boundary=" + boundary}}));
    requireSuccess(response, "AI transcription failed with HTTP " + std::to_string(response.statusCode) + ".");
    return response;
}

CloudAIActionResult CloudClient::runAiAction(std::string_view endpoint, const CloudAuthSession& authSession,
                                             const std::string& templateId, const std::string& transcript,
                                             const std::string& title,
                                             const std::map<std::string, std::string>& technicalDetails,
                                             const std::string& customInstruction) const {
    checkSession(authSession);
    json::Json body = {{"templateId", templateId}, {"transcript", transcript}, {"title", title}};
    // Empty details and an empty instruction are left out of the body rather than sent as empty
    // values.
    if (!technicalDetails.empty()) body["technicalDetails"] = technicalDetails;
    if (!customInstruction.empty()) body["customInstruction"] = customInstruction;
    const auto response = signedJSONObjectRequest(endpoint, "/v1/ai/action", body, authSession);
    const auto data = response.json.find("data");
    // A reply without "data" passes a null pointer on, because the end iterator must not be
    // dereferenced.
    return {.issues = BugReportIssue::list(data != response.json.end() ? &*data : nullptr),
            .output = cloud_reply::text(response.json, "output")};
}

std::optional<QColor> CloudClient::fetchBrandColor(std::string_view endpoint,
                                                   const CloudAuthSession& authSession) const {
    // An unusable session means no colour here, not an error, and no request is made.
    if (!sessionIsUsable(authSession)) return std::nullopt;
    try {
        // The timeout is 5 seconds, shorter than the launch check's 10.
        const auto response = request("GET", routeURL(endpoint, "/v1/dashboard/branding"), std::nullopt,
                                      bearerHeaders(authSession.token), 5.0);
        if (response.statusCode < 200 || response.statusCode > 299) return std::nullopt;
        const auto brand = response.json.find("brand");
        if (brand == response.json.end()) return std::nullopt;
        const std::string color = cloud_reply::text(*brand, "color");
        // A missing colour and an empty one both arrive as empty text, and both give none.
        return color.empty() ? std::nullopt : colorFromHex(color);
    } catch (const std::exception&) {
        // Captions are then burnt in without a brand colour.
        return std::nullopt;
    }
}

} // namespace brimlark
