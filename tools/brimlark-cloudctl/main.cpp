// brimlark-cloudctl session save --token TOKEN --expires +1h [--user-id ID] [--account-key KEY]
//                                [--email ADDRESS] [--display-name NAME] [--provider apple|google|github|email]
//                           stores a session (TOKEN "-" reads it from standard input; --expires takes
//                           +N followed by s, m, h or d, or an ISO-8601 date)
// brimlark-cloudctl session show     the stored session, token hidden
// brimlark-cloudctl session delete   signs out: deletes the stored session
// brimlark-cloudctl request METHOD ROUTE [--body JSON]
//                           one request with the stored session to the endpoint of
//                           BRIMLARK_CLOUDFLARE_ENDPOINT (else TARNWICK_CLOUDFLARE_ENDPOINT,
//                           else the service's own); prints the status and the reply
// signin, signout and dashboard: see AccountCommands.h
// The share, integration, AI and branding commands are in RouteCommands.cpp; upload,
// library and launch-check in UploadCommands.cpp.
#include "AccountCommands.h"
#include "RouteCommands.h"
#include "UploadCommands.h"

#include "app/cloud/CloudClient.h"
#include "tools/fake-cloud/FakeCloudService.h"
#include "tools/tool-support/ToolMain.h"

#include <charconv>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <sstream>

using namespace brimlark;

namespace {

// Joins this tool's own lines with those that each command group keeps beside its code. Those
// constants are appended as they are, so they must bring their own indent and line breaks.
std::string usageText() {
    std::ostringstream text;
    text << "usage: brimlark-cloudctl session save --token TOKEN --expires +1h [--user-id ID] [--account-key KEY]\n"
                 "                                [--email ADDRESS] [--display-name NAME] [--provider PROVIDER]\n"
                 "       brimlark-cloudctl session show\n"
                 "       brimlark-cloudctl session delete\n"
                 "       brimlark-cloudctl request METHOD ROUTE [--body JSON]\n"
                 "       brimlark-cloudctl signin [--open]\n"
                 "       brimlark-cloudctl signout\n"
                 "       brimlark-cloudctl dashboard [--tab TAB] [--open]\n"
              << cloudctl::kRouteCommandsUsage << cloudctl::kUploadCommandsUsage;
    return text.str();
}

int usage() { return brimlark::tools::refuseWithUsage(usageText()); }

// "--name value" pairs from `first` on; none on a stray word or an unknown name.
std::optional<std::map<std::string, std::string>> options(int argc, char** argv, int first,
                                                          std::initializer_list<std::string> known) {
    std::map<std::string, std::string> out;
    // Goes two words at a time: for "--token T --expires +1h" with first at 3, the names are
    // argv[3] and argv[5]. A last name without a value fails the i + 1 test.
    for (int i = first; i < argc; i += 2) {
        const std::string name = argv[i];
        if (name.rfind("--", 0) != 0 || i + 1 >= argc || std::find(known.begin(), known.end(), name.substr(2)) == known.end())
            return std::nullopt;
        // A name given twice keeps its last value. The value is taken as it stands, even if it
        // begins with "--".
        out[name.substr(2)] = argv[i + 1];
    }
    return out;
}

// "+90s", "+30m", "+1h", "+7d" from now, or an ISO-8601 date.
std::optional<Date> expiry(const std::string& text) {
    // Three characters make the shortest relative form: the plus, one digit and the unit. Shorter
    // texts such as "+h" go to the date parser.
    if (text.size() >= 3 && text[0] == '+') {
        long long count = 0;
        const char* end = text.data() + text.size() - 1;
        // Reads what lies between the plus and the last character: "+90s" gives 90 and stops at
        // the "s". In "+1.5h" it stops at the point, short of end, so the text is refused.
        const auto [stop, error] = std::from_chars(text.data() + 1, end, count);
        static const std::map<char, long long> unitSeconds = {{'s', 1}, {'m', 60}, {'h', 3600}, {'d', 86400}};
        const auto unit = unitSeconds.find(*end);
        // The cap is 3650 days in any unit, so hours may go up to 3650 * 86400 / 3600 = 87600.
        // Dividing the limit keeps a huge count from overflowing in the product below. The unit is
        // tested before it is used as a divisor.
        if (error != std::errc() || stop != end || unit == unitSeconds.end() || count < 0 ||
            count > 3650 * 86400 / unit->second)
            return std::nullopt;
        return std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now() +
                                                            std::chrono::seconds(count * unit->second));
    }
    return parseISO8601(text);
}

void noteMemoryOnly() {
    // With this backend a saved session is gone before the next command runs. The note goes to
    // standard error, so it does not mix with the output proper.
    if (platform::SecretStore::backend() == platform::SecretBackend::processMemory)
        std::cerr << "brimlark-cloudctl: no Secret Service answers on the session bus; the session lives in this "
                     "process's memory only and ends with it\n";
}

int saveSession(int argc, char** argv) {
    // Index 3 is the first word after the program, "session" and "save".
    const auto given = options(argc, argv, 3, {"token", "expires", "user-id", "account-key", "email", "display-name", "provider"});
    if (!given || !given->count("token") || !given->count("expires")) return usage();
    CloudAuthSession session;
    session.token = given->at("token");
    // With "-" one line of standard input replaces the token, which keeps it off the command line.
    // If no line can be read the token is cleared, so that a literal "-" is not stored.
    if (session.token == "-" && !std::getline(std::cin, session.token)) session.token.clear();
    if (session.token.empty()) {
        std::cerr << "brimlark-cloudctl: the token is empty\n";
        return 2;
    }
    const auto expires = expiry(given->at("expires"));
    if (!expires) {
        std::cerr << "brimlark-cloudctl: \"" << given->at("expires") << "\" is not +N[s|m|h|d] or an ISO-8601 date\n";
        return 2;
    }
    session.expiresAt = *expires;
    // The fallback counts only when the option is absent: an option given with an empty value
    // stores the empty text.
    auto value = [&](const char* name, const char* fallback) {
        return given->count(name) ? given->at(name) : std::string(fallback);
    };
    session.userId = value("user-id", "developer");
    // The account the local stand-in serves this token as: shares are looked up under it, so a
    // different key would leave transcript pushes and share routes at "not found".
    session.accountKey = given->count("account-key") ? given->at("account-key")
                                                     : fakecloud::FakeCloudService::developerAccountKey(session.token);
    session.email = value("email", "developer@brimlark.test");
    session.displayName = value("display-name", "Developer");
    // The last of the checks. All of them come before the save, so a refused command leaves a
    // stored session as it was.
    const auto provider = cloudAuthProvider(value("provider", "email"));
    if (!provider) {
        std::cerr << "brimlark-cloudctl: the provider is one of apple, google, github, email\n";
        return 2;
    }
    session.provider = *provider;
    noteMemoryOnly();
    AuthSessionStore().save(session);
    std::cout << "Session saved; it expires at " << formatISO8601Milliseconds(session.expiresAt) << ".\n";
    return 0;
}

int showSession() {
    noteMemoryOnly();
    const auto session = AuthSessionStore().load();
    // Being signed out is an answer and not a failure, hence the status 0.
    if (!session) {
        std::cout << "Signed out: no session is stored.\n";
        return 0;
    }
    // The token never reaches a terminal or a log: only its length shows.
    // The other fields came from the service: printed as plain text.
    std::cout << "token        <hidden, " << session->token.size() << " characters>\n"
              << "userId       " << cloudctl::printable(session->userId) << "\n"
              << "accountKey   " << cloudctl::printable(session->accountKey) << "\n"
              << "email        " << cloudctl::printable(session->email) << "\n"
              << "displayName  " << cloudctl::printable(session->displayName) << "\n"
              << "provider     " << json::enumToString(session->provider) << "\n"
              << "expiresAt    " << formatISO8601Milliseconds(session->expiresAt) << "\n"
              << "usable       " << (CloudClient::sessionIsUsable(*session) ? "yes" : "no (empty or expiring)") << "\n";
    return 0;
}

int deleteSession() {
    noteMemoryOnly();
    // Nothing is loaded first, so the command does not ask whether a session was there.
    AuthSessionStore().remove();
    std::cout << "Signed out: the stored session is deleted.\n";
    return 0;
}

int sendRequest(int argc, char** argv) {
    // runTool has only made sure of argv[2]; the route is argv[3].
    if (argc < 4) return usage();
    const std::string method = argv[2], route = argv[3];
    const auto given = options(argc, argv, 4, {"body"});
    if (!given || route.empty() || route[0] != '/') return usage();
    json::Json body = json::Json::object();
    if (given->count("body")) {
        auto parsed = json::tryParseDocument(given->at("body"));
        // Moving the value out leaves the optional engaged, so !parsed in the next test still
        // means that the parse failed. A valid document that is no object, such as [1], is refused
        // there too.
        if (parsed) body = std::move(*parsed);
        if (!parsed || !body.is_object()) {
            std::cerr << "brimlark-cloudctl: --body is not a JSON object\n";
            return 2;
        }
    }
    // The session is not checked here as it is for an upload, so a request can be tried signed out
    // or with an expired one; the outcome is left to the client and the service.
    const CloudAuthSession session = AuthSessionStore().load().value_or(CloudAuthSession{});
    const std::string endpoint = cloudEndpoint();
    const CloudClient client;
    CloudHTTPResponse response;
    // The method is compared as typed, so "get" takes the last branch. GET leaves --body out; the
    // last branch sends a body even when none was given, as {}.
    if (method == "GET") {
        response = client.signedGETRequest(endpoint, route, session);
    } else if (method == "POST") {
        response = client.signedJSONObjectRequestAllowingConnection(endpoint, route, body, session);
    } else {
        response = client.request(method, CloudClient::routeURL(endpoint, route), json::dumpCompact(body),
                                  CloudClient::bearerHeaders(session.token, {{"content-type", "application/json"}}));
    }
    std::cout << "HTTP " << response.statusCode << "\n";
    // An empty object counts as empty here, so a reply of {} is printed from its raw data below.
    if (!response.json.empty()) {
        std::cout << cloudctl::printable(json::dumpPretty(response.json), cloudctl::Lines::many) << "\n";
    } else if (!response.data.empty()) {
        std::cout << cloudctl::printable(response.data, cloudctl::Lines::many) << "\n";
        // The text is parsed again only to learn why it gave no JSON; the parsed value is dropped.
        // The message goes to standard error, after the raw reply.
        try {
            json::parseDocument(response.data);
        } catch (const json::DecodeError& error) {
            std::cerr << "brimlark-cloudctl: the reply is not read as JSON: " << cloudctl::printable(error.what()) << "\n";
        }
    }
    // Judged after the reply is printed, so the body of a refusal can still be read before the
    // status 1.
    try {
        requireSuccess(response, requestFailedText(response.statusCode));
    } catch (const std::exception& e) {
        std::cerr << "brimlark-cloudctl: " << cloudctl::printable(e.what()) << "\n";
        return 1;
    }
    return 0;
}

} // namespace

// Tries the account commands, then the route and upload groups, then the commands of this file.
// The first one to claim the name decides the status; a name that none claims ends in the usage.
static int runTool(int argc, char** argv) {
    if (argc < 2) return usage();
    try {
        const std::string command = argv[1];
        using AccountCommand = int (*)(int, char**);
        for (const auto& [name, run] : {std::pair<const char*, AccountCommand>{"signin", cloudctl::signIn},
                                        {"signout", cloudctl::signOut},
                                        {"dashboard", cloudctl::dashboard}})
            if (command == name) {
                // A negative status is how these commands report wrong words; it becomes the usage
                // here and does not reach the shell.
                const int status = run(argc, argv);
                return status < 0 ? usage() : status;
            }
    } catch (const std::exception& e) {
        std::cerr << "brimlark-cloudctl: " << cloudctl::printable(e.what()) << "\n";
        return 1;
    }
    try {
        // The program's name is left off, as runRouteCommand expects the command at index 0. The
        // lambda puts off getting the system's opener until a page is to be opened.
        const auto routeCommand = cloudctl::runRouteCommand(
            std::vector<std::string>(argv + std::min(argc, 1), argv + argc),
            []() -> platform::LinkOpener& { return platform::systemLinkOpener(); });
        if (routeCommand) return *routeCommand;
        if (const auto uploadCommand = cloudctl::runUploadCommand(argc, argv)) return *uploadCommand;
        // Needed before argv[2] is read. It comes after the groups above because some of their
        // commands, such as library, are a single word.
        if (argc < 3) return usage();
        const std::string command = argv[1], action = argv[2];
        if (command == "session" && action == "save") return saveSession(argc, argv);
        // The exact count refuses extra words, which showSession could not see since it takes no
        // arguments.
        if (command == "session" && action == "show" && argc == 3) return showSession();
        if (command == "session" && action == "delete" && argc == 3) return deleteSession();
        if (command == "request") return sendRequest(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "brimlark-cloudctl: " << cloudctl::printable(e.what()) << "\n";
        return 1;
    }
    return usage();
}

// usageText is passed as a function, so the text is built only when called for. The lambda binds
// argc and argv, as toolMain calls it without arguments.
int main(int argc, char** argv) {
    return brimlark::tools::toolMain("brimlark-cloudctl", argc, argv, usageText, [&] { return runTool(argc, argv); });
}
