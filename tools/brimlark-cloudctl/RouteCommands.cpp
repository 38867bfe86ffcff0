/*
 * Runs the subcommands that talk to the cloud service about integrations, share links, AI jobs and
 * the brand colour. runRouteCommand looks the command up in a table of accepted options, flags and
 * word counts, has parse sort the arguments accordingly, and hands the result to one function per
 * command. Those functions load the stored session, make their request through CloudClient and
 * print the answer, with the service's text passed through printable on its way to the terminal.
 * Their result is the exit status: 0 for success, 1 when the service side did not work out, 2 for
 * wrong usage.
 */
#include "RouteCommands.h"
#include "MovieFacts.h"

#include "app/cloud/CloudClient.h"
#include "app/transcripts/TranscriptDocument.h"
#include "platform/display/UnicodeText.h"
#include "platform/foundation/AtomicFile.h"
#include "tools/tool-support/ToolMain.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <set>
#include <thread>

namespace brimlark::cloudctl {

// Sorts everything after the command name, which is arguments[0], into words, flags and options
// with a value. Gives none for an unknown name or for an option that ends the line without its
// value. An option given twice keeps the last value.
std::optional<Arguments> parse(const std::vector<std::string>& arguments, std::set<std::string> optionNames,
                               std::set<std::string> flagNames) {
    Arguments parsed;
    // toolMain hands the line operands first and says how many words lead (the program's name
    // among them): they are counted, not told by their look, so a file named "--notes.m4a" given
    // after "--" stays a file.
    const std::optional<std::size_t> leading = tools::leadingOperandWords();
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        // `leading` also counts the program's name, which `arguments` lacks, hence the + 1. For
        // "connect github --open" it is 3: i = 1 gives 2 < 3, a word, and i = 2 gives 3 < 3, no
        // longer one. Without a count, the leading dashes decide.
        if (leading ? i + 1 < *leading : !word.starts_with("--")) {
            parsed.words.push_back(word);
        } else if (flagNames.count(word.substr(2))) {
            parsed.flags.insert(word.substr(2));
        } else if (optionNames.count(word.substr(2)) && i + 1 < arguments.size()) {
            // The next argument is taken as the value whatever it looks like, even if it starts
            // with dashes.
            parsed.options[word.substr(2)] = arguments[++i];
        } else {
            return std::nullopt;
        }
    }
    return parsed;
}

namespace {

const char* const kRouteTool = "brimlark-cloudctl: ";

// Skips the first line's seven blanks, which "usage: " replaces at the same width, so the lines
// stay aligned.
int routeUsage() {
    std::cerr << "usage: " << (kRouteCommandsUsage + 7);  // its lines are indented for the whole usage
    return 2;
}

int notConnected(const std::string& provider) {
    std::cerr << kRouteTool << provider << " is not connected; brimlark-cloudctl connect " << provider
              << " --open connects it\n";
    return 1;
}

// Signed out is not an error here: the request is then made with a default-constructed session.
// Each call reads the store anew.
CloudAuthSession storedSession() { return AuthSessionStore().load().value_or(CloudAuthSession{}); }

int integrations() {
    const auto connections = CloudClient().integrationStatus(cloudEndpoint(), storedSession());
    if (connections.empty()) std::cout << "No integration is connected.\n";
    for (const auto& connection : connections)
        std::cout << printable(connection.provider) << "  " << printable(connection.accountName)
                  << (connection.teamId.empty() ? "" : "  team " + printable(connection.teamId)) << "\n";
    return 0;
}

int repos() {
    const auto list = CloudClient().listGitHubRepos(cloudEndpoint(), storedSession());
    if (list.needsConnection) return notConnected("github");
    if (list.repos.empty()) std::cout << "No repository is offered.\n";
    for (const auto& repo : list.repos)
        std::cout << printable(repo.fullName) << (repo.isPrivate ? "  private" : "")
                  << (repo.fullName == list.defaultRepo ? "  (default)" : "") << "\n";
    return 0;
}

int slackChannels(const Arguments& given) {
    const auto result = CloudClient().slackChannels(cloudEndpoint(), storedSession(), given.option("team"));
    // The result is a needed connection, an error text or a list; channelList() is dereferenced
    // below only once the other two are ruled out.
    if (result.isNeedsConnection()) return notConnected("slack");
    if (const auto* error = result.errorText()) {
        std::cerr << kRouteTool << printable(*error) << "\n";
        return 1;
    }
    if (result.channelList()->empty()) std::cout << "No channel is offered.\n";
    for (const auto& channel : *result.channelList())
        std::cout << "#" << printable(channel.name) << "  " << printable(channel.id)
                  << (channel.isPrivate ? "  private" : "") << "\n";
    return 0;
}

// Prints the provider's page and, with --open, also opens it and polls until the provider shows up
// among the connections. `opener` is a function so that no link opener is fetched unless --open
// asks for one.
int connect(const Arguments& given, const std::function<platform::LinkOpener&()>& opener) {
    const std::string page =
        CloudClient().startIntegrationOAuth(cloudEndpoint(), storedSession(), given.words[0], given.option("team"));
    // A page that is not a web link never reaches the terminal as one, nor the desktop.
    if (!platform::isOpenableWebLink(page)) throw CloudClientError(CloudClientError::Case::invalidEndpoint);
    std::cout << "Open this page to connect " << printable(given.words[0]) << ":\n" << printable(page) << "\n";
    if (!given.flags.count("open")) return 0;
    if (!opener().open(QUrl(QString::fromStdString(page), QUrl::StrictMode))) {
        std::cerr << kRouteTool << "the browser could not be started; open the page above by hand\n";
        return 1;
    }
    // The browser may get the page through a file of ours that goes when this
    // process ends, so the command stays until the connection shows.
    const std::string& provider = given.words[0];
    // Flushed because the loop below sleeps first, and the line could otherwise sit in the buffer
    // while the user waits.
    std::cout << "Waiting for " << printable(provider) << " to be connected in the browser (Ctrl-C stops)...\n"
              << std::flush;
    // The steady clock keeps the limit right when the system time is changed. The deadline is
    // tested before each two-second sleep, so the last poll can fall slightly after it. An
    // exception from a poll ends the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const auto connections = CloudClient().integrationStatus(cloudEndpoint(), storedSession());
        if (std::any_of(connections.begin(), connections.end(),
                        [&](const CloudIntegrationConnection& c) { return c.provider == provider; })) {
            std::cout << "Connected " << printable(provider) << ".\n";
            return 0;
        }
    }
    std::cerr << kRouteTool << printable(provider) << " was not connected within 10 minutes\n";
    return 1;
}

int visibility(const Arguments& given) {
    const auto code = CloudClient::shortCode(given.words[0]);
    if (!code) {
        std::cerr << kRouteTool << "\"" << printable(given.words[0]) << "\" is not a share link (…/v/CODE)\n";
        return 2;
    }
    // The visibility word goes to the client as typed, and what is printed below is the service's
    // confirmed state, not the request.
    const auto confirmed = CloudClient().updateShareVisibility(cloudEndpoint(), storedSession(), *code,
                                                               given.words[1], given.option("team"));
    std::cout << "Visibility: " << printable(confirmed.visibility)
              << (confirmed.teamId.empty() ? "" : "  team " + printable(confirmed.teamId)) << "\n";
    return 0;
}

int aiTranscript(const Arguments& given) {
    // The child object is a temporary, so its process is stopped and reaped at the end of this
    // statement, before the upload starts. Missing facts and a missing duration both fall back to
    // 0.
    const std::string path = given.words[0];
    // The length as the container states it (0 when unknown), read by brimlark-media.
    const double seconds = MovieFactsChild(path, /*withPoster=*/false).facts().value_or(ChildMovieFacts{})
                               .durationSeconds.value_or(0);
    const auto reply = CloudClient().generateAITranscript(
        cloudEndpoint(), storedSession(), path, std::filesystem::path(path).filename().string(),
        given.option("language", "en"), std::max(seconds, 0.0), given.option("prompt"));
    // Pretty-printed JSON spans lines; without Lines::many each line break would come out as "?".
    std::cout << printable(json::dumpPretty(reply.json), Lines::many) << "\n";
    return 0;
}

// The transcript's text, or its segments' texts joined by blanks when it has none.
std::string transcriptText(const std::string& path) {
    const auto document =
        TranscriptDocument::fromProviderJSON(readFile(path), path, TranscriptSource::imported, "", "", "");
    if (!document.text.empty()) return document.text;
    std::string text;
    // The blank goes in only once there is text, so "Hello" and "world" give "Hello world" with
    // none in front.
    for (const auto& segment : document.segments) text += (text.empty() ? "" : " ") + segment.text;
    return text;
}

int aiAction(const Arguments& given) {
    // parse knows which options are allowed, not which are required, so the two mandatory ones are
    // checked here, before the file is read or a request is made.
    if (!given.options.count("transcript") || !given.options.count("title")) return routeUsage();
    const auto result = CloudClient().runAiAction(cloudEndpoint(), storedSession(), given.words[0],
                                                  transcriptText(given.option("transcript")), given.option("title"),
                                                  {}, given.option("instruction"));
    std::cout << printable(result.output, Lines::many) << "\n";
    for (const auto& issue : result.issues)
        std::cout << "\n--- " << printable(issue.title) << " (" << printable(issue.severity) << ")\n\n"
                  << printable(issue.markdown({}), Lines::many) << "\n";
    return 0;
}

int brandColor() {
    // Having no colour is an answer, not a failure: it prints a sentence and the status stays 0.
    const auto color = CloudClient().fetchBrandColor(cloudEndpoint(), storedSession());
    std::cout << (color ? color->name(QColor::HexRgb).toUpper().toStdString() : std::string("No brand colour."))
              << "\n";
    return 0;
}

} // namespace

// Makes text fit for the terminal: each control or direction character becomes one "?", however
// many bytes it had, so that received text cannot move the cursor or reorder what is shown. Tabs
// stay, and line breaks stay only with Lines::many.
std::string printable(std::string_view text, Lines lines) {
    const std::string valid = platform::validUtf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t at = 0; at < valid.size();) {
        // Decodes without bounds checks, relying on validUtf8 above for complete sequences. The
        // lead byte gives the length and its mask: E2 80 AE has length 3 and mask 0x0F, so the
        // point grows from 2 to 0x80 to 0x202E, a direction override, and one "?" is written.
        const auto lead = static_cast<unsigned char>(valid[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) point = (point << 6) | (static_cast<unsigned char>(valid[at + i]) & 0x3F);
        const bool lineBreak = point == '\n' && lines == Lines::many;
        const bool control = (point < 0x20 && point != '\t' && !lineBreak) || (point >= 0x7F && point <= 0x9F);
        // The Unicode bidirectional controls: marks, embeddings, overrides and isolates.
        const bool direction = point == 0x061C || point == 0x200E || point == 0x200F ||
                               (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
        if (control || direction) out += '?';
        else out.append(valid, at, length);
        at += length;
    }
    return out;
}

// Every line starts with seven blanks, and routeUsage cuts exactly that many off the first; change
// both together.
const char* const kRouteCommandsUsage =
    "       brimlark-cloudctl integrations\n"
    "       brimlark-cloudctl repos\n"
    "       brimlark-cloudctl slack-channels [--team TEAM]\n"
    "       brimlark-cloudctl connect PROVIDER [--team TEAM] [--open]\n"
    "       brimlark-cloudctl visibility LINK public|unlisted|private|team [--team TEAM]\n"
    "       brimlark-cloudctl ai-transcript AUDIO [--language CODE] [--prompt TEXT]\n"
    "       brimlark-cloudctl ai-action TEMPLATE --transcript FILE --title TITLE [--instruction TEXT]\n"
    "       brimlark-cloudctl brand-color\n";

// Gives none when the command is not one of these, which leaves the caller free to try others; a
// known command with wrong arguments gives the usage status instead. Exceptions from the commands
// pass through to the caller.
std::optional<int> runRouteCommand(const std::vector<std::string>& arguments,
                                   const std::function<platform::LinkOpener&()>& opener) {
    if (arguments.empty()) return std::nullopt;
    const std::string& command = arguments[0];
    struct Shape {
        std::set<std::string> options, flags;
        std::size_t words = 0;
    };
    // `words` does not count the command itself: "visibility LINK team --team TEAM" has two words
    // and one option. An entry with empty braces takes no arguments at all.
    static const std::map<std::string, Shape> shapes = {
        {"integrations", {}},
        {"repos", {}},
        {"slack-channels", {{"team"}}},
        {"connect", {{"team"}, {"open"}, 1}},
        {"visibility", {{"team"}, {}, 2}},
        {"ai-transcript", {{"language", "prompt"}, {}, 1}},
        {"ai-action", {{"transcript", "title", "instruction"}, {}, 1}},
        {"brand-color", {}},
    };
    const auto shape = shapes.find(command);
    if (shape == shapes.end()) return std::nullopt;
    const auto given = parse(arguments, shape->second.options, shape->second.flags);
    if (!given || given->words.size() != shape->second.words) return routeUsage();
    if (command == "integrations") return integrations();
    if (command == "repos") return repos();
    if (command == "slack-channels") return slackChannels(*given);
    if (command == "connect") return connect(*given, opener);
    if (command == "visibility") return visibility(*given);
    if (command == "ai-transcript") return aiTranscript(*given);
    if (command == "ai-action") return aiAction(*given);
    // Reached only for "brand-color", the one table entry without a test above. A command added to
    // the table needs its own line before this one, or it would run brandColor().
    return brandColor();
}

} // namespace brimlark::cloudctl
