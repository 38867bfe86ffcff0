/*
 * Runs the upload, library and launch-check commands: a handler parses its words, drives the cloud
 * client and prints what came back. An upload keeps a fixed order: the file is checked, the fake
 * service scripted, the session loaded, the capture record built, and the body encrypted and sent.
 * Only then come the poster and the library entry, since both need the share that the upload made.
 * Handlers return the exit status, 2 for wrong words. Exceptions are left to the caller, though a
 * failed library entry is only printed, because the share already exists by then.
 */
#include "UploadCommands.h"
#include "MovieFacts.h"
#include "RouteCommands.h"

#include "app/cloud/ClientUpdateCheck.h"
#include "app/cloud/CloudClient.h"
#include "app/cloud/CloudLibrary.h"
#include "app/core/CaptureModel.h"
#include "app/core/SettingsStore.h"
#include "platform/desktop/NamedFile.h"

#include <QApplication>
#include <QImageReader>
#include <QMessageBox>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <iostream>
#include <map>
#include <set>

namespace brimlark::cloudctl {

// The seven leading spaces are as wide as "usage: ", so these lines align under the first line of
// the whole usage.
const char* const kUploadCommandsUsage =
    "       brimlark-cloudctl upload FILE [--visibility V] [--team-id T] [--fake-413] [--fake-part-failure N]\n"
    "       brimlark-cloudctl library\n"
    "       brimlark-cloudctl launch-check --origin URL [--outdated] [--png FILE]\n";

namespace {

const char* const kUploadTool = "brimlark-cloudctl: ";

// The words after the command's name.
std::optional<Arguments> parseWords(int argc, char** argv, const std::set<std::string>& optionNames,
                                    const std::set<std::string>& flagNames) {
    // argv[0] is the program's name, so the copy starts one later: for "upload a.png" parse gets
    // both words, and only "a.png" comes back as an operand.
    return parse(std::vector<std::string>(argv + 1, argv + argc), optionNames, flagNames);
}

// Skipping seven characters puts "usage: " in the place of the first line's indent, so a change of
// that indent must change the 7 as well. Handlers return the 2 directly as their exit status.
int uploadUsage() {
    std::cerr << "usage: " << (kUploadCommandsUsage + 7);  // its lines are indented for the whole usage
    return 2;
}

// Scripts are for a fake service on this computer only.
bool isLoopback(const std::string& endpoint) {
    // Only the host counts, whatever the port or path. The two spellings are matched as they
    // stand, so another name for this computer, such as ::1, is refused.
    const QUrl url(QString::fromStdString(CloudClient::normalizeEndpoint(endpoint)));
    return url.host() == QLatin1String("127.0.0.1") || url.host() == QLatin1String("localhost");
}

void scriptFake(const std::string& endpoint, const json::Json& script) {
    // The host is tested before the POST, so a script is not sent to a service elsewhere.
    if (!isLoopback(endpoint))
        throw std::runtime_error("the --fake-… flags script a fake service on this computer only (127.0.0.1 or localhost)");
    const auto reply = CloudClient().request("POST", CloudClient::routeURL(endpoint, "/fake/script"),
                                             json::dumpCompact(script), {{"content-type", "application/json"}});
    // A script that was not accepted must stop the command here; otherwise the upload would go on
    // and its result would be taken for that of the scripted case.
    requireSuccess(reply, requestFailedText(reply.statusCode));
}

std::string contentTypeFor(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    // Lower case first, so that CLIP.MOV finds ".mov" and becomes video/quicktime. The lambda
    // takes unsigned char because tolower is undefined for negative values, which the bytes of a
    // non-ASCII name can be as plain char.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::map<std::string, std::string> types = {
        {".png", "image/png"},   {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"}, {".gif", "image/gif"},
        {".mp4", "video/mp4"},   {".mov", "video/quicktime"},   {".pdf", "application/pdf"}};
    const auto it = types.find(extension);
    // A file without an extension, or with one not in the table, gets the general type. captureOf
    // then does not treat it as a recording, since that takes a "video/" type.
    return it != types.end() ? it->second : "application/octet-stream";
}

// The capture record a saved file would have: a movie is a recording with its
// probed length and size, anything else a screenshot. A movie's facts and poster come
// from brimlark-media (`movie`), which makes the poster while the body is sent.
// `noPictures`: no poster can be made (the file is no movie, or one without pictures).
struct UploadedFile {
    Capture capture;
    bool noPictures = false;
    // Held here so that the child outlives captureOf: upload asks it for the poster once the body
    // has been sent. Null for anything but a recording, and for a file that only has a movie's
    // name.
    std::unique_ptr<MovieFactsChild> movie;
};

// Fills the record step by step. Each early return hands back a record that can still be uploaded,
// with whatever could not be learned left at its default.
UploadedFile captureOf(const std::filesystem::path& file) {
    UploadedFile uploaded;
    Capture& capture = uploaded.capture;
    capture.path = std::filesystem::absolute(file).string();
    capture.fileName = file.filename().string();
    capture.folder = std::filesystem::absolute(file).parent_path().string();
    capture.contentType = contentTypeFor(file);
    capture.source = "brimlark-cloudctl";
    struct stat info {};
    // A failed stat is not fatal here: size and createdAt just keep their defaults.
    if (::stat(capture.path.c_str(), &info) == 0) {
        capture.size = info.st_size;
        // The file's modification time serves as the start of the capture, and the end of a
        // recording is reckoned from it below.
        capture.createdAt = std::chrono::time_point_cast<Date::duration>(
            std::chrono::system_clock::from_time_t(info.st_mtime));
    }
    if (capture.contentType.rfind("video/", 0) == 0) {
        capture.kind = CaptureKind::recording;
        // Named as a movie but not one: uploaded all the same, without a length or poster.
        uploaded.noPictures = !looksLikeQuickTimeMovie(capture.path);
        if (uploaded.noPictures) return uploaded;
        uploaded.movie = std::make_unique<MovieFactsChild>(capture.path, /*withPoster=*/true);
        const auto facts = uploaded.movie->facts();
        if (!facts) return uploaded;  // uploaded without a length
        // The length is kept as an end time: a movie modified at 10:00:00 that lasts 12 seconds
        // gets a completedAt of 10:00:12. Without a duration completedAt is left alone.
        if (facts->durationSeconds)
            capture.completedAt = capture.createdAt + std::chrono::duration_cast<Date::duration>(
                                                          std::chrono::duration<double>(*facts->durationSeconds));
        // Only a movie that was read and showed no pictures rules the poster out. If the facts
        // call it unreadable, noPictures stays false and upload still asks the child for a poster.
        uploaded.noPictures = facts->readable && !facts->pictures;
        if (facts->pictures) capture.region = CaptureRect{0, 0, double(facts->width), double(facts->height)};
    } else if (QFile picture; platform::openNamedFile(picture, capture.path)) {
        // QImageReader can often tell the size from the header without decoding the picture. Files
        // that are no pictures come this way too; without a valid size, region is left unset.
        if (const QSize size = QImageReader(&picture).size(); size.isValid())
            capture.region = CaptureRect{0, 0, double(size.width()), double(size.height())};
    }
    return uploaded;
}

// Handed to performUpload as its progress callback, so these lines appear between the "Uploading"
// line and the share link.
void printStep(const CloudUploadStep& step) {
    using Kind = CloudUploadStep::Kind;
    switch (step.kind) {
    case Kind::singlePost: std::cout << "Sending one POST of " << step.bytes << " bytes\n"; break;
    case Kind::singleRefused: std::cout << "The service refused one POST (HTTP 413): sending parts instead\n"; break;
    case Kind::multipartCreated:
        std::cout << "Multipart upload created: " << step.partCount << " parts of up to " << step.partSizeBytes
                  << " bytes\n";
        break;
    case Kind::partSent:
        std::cout << "  part " << step.partNumber << " of " << step.partCount << ": " << step.bytes << " bytes\n";
        break;
    case Kind::completed: std::cout << "Upload complete\n"; break;
    case Kind::aborted: std::cout << "Upload aborted\n"; break;
    }
    // Standard output may be held back when it goes to a pipe or a file; flushing after each step
    // lets a reader follow a long upload as it happens.
    std::cout.flush();
}

CloudAuthSession usableStoredSession() {
    // With nothing stored, an empty session goes through the same check as a stored one. No result
    // of checkSession is looked at, so only an exception from it stops the command.
    const CloudAuthSession session = AuthSessionStore().load().value_or(CloudAuthSession{});
    CloudClient::checkSession(session);
    return session;
}

int upload(int argc, char** argv) {
    const auto words = parseWords(argc, argv, {"visibility", "team-id", "fake-part-failure"}, {"fake-413"});
    if (!words || words->words.size() != 1) return uploadUsage();
    // What is no regular file (a FIFO would hold every reader of it) is refused before anything is sent.
    ::close(openRegularFile(words->words[0]));
    QCoreApplication app(argc, argv);  // the settings and the picture formats are the application's
    QCoreApplication::setApplicationName("Brimlark");
    const std::string endpoint = cloudEndpoint();
    const std::string normalized = CloudClient::normalizeEndpoint(endpoint);
    // What was scripted for this upload does not outlive it (a body over 64 MiB never
    // tries the single POST the 413 was meant for).
    struct ClearScripts {
        std::string endpoint;
        // Set before the first script is sent, so that if the second one fails the first is still
        // cleared. It stays false for an endpoint elsewhere, where scriptFake throws and there is
        // nothing to clear.
        bool scripted = false;
        // Runs on each way out of upload: a return, the refusal of a bad part number, or an
        // exception from a later step. An exception leaving a destructor would end the program, so
        // a failed clear is dropped.
        ~ClearScripts() {
            if (!scripted) return;
            try {
                CloudClient().request("POST", CloudClient::routeURL(endpoint, "/fake/clear"), "{}",
                                      {{"content-type", "application/json"}});
            } catch (const std::exception&) {
            }
        }
    } clearScripts{endpoint, (words->flags.count("fake-413") || words->options.count("fake-part-failure")) &&
                                 isLoopback(endpoint)};
    if (words->flags.count("fake-413"))
        scriptFake(endpoint, {{"method", "POST"},
                              {"path", "/v1/uploads"},
                              {"status", 413},
                              {"body", R"({"ok":false,"error":"The body is too large for one request."})"},
                              {"times", 1}});
    if (words->options.count("fake-part-failure")) {
        const std::string& text = words->options.at("fake-part-failure");
        int number = 0;
        // The whole text has to be a number: "3" passes, "3x" stops before the end, "0" is below
        // the first part, and an empty or too large number sets the error.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        if (error != std::errc() || end != text.data() + text.size() || number < 1) {
            std::cerr << kUploadTool << "--fake-part-failure takes a part number from 1\n";
            return 2;
        }
        // The query ties the script to a single part: with "2" it describes the PUT whose
        // partNumber is 2, answered with a 500.
        scriptFake(endpoint, {{"method", "PUT"},
                              {"path", "/v1/uploads/multipart/part"},
                              {"status", 500},
                              {"body", R"({"ok":false,"error":"The fake service failed part )" + text + R"(."})"},
                              {"times", 1},
                              {"query", {{"partNumber", text}}}});
    }
    // Loaded after the scripting, so a session refused here still leaves through clearScripts.
    const CloudAuthSession session = usableStoredSession();
    UploadedFile uploaded = captureOf(words->words[0]);
    const Capture& capture = uploaded.capture;
    const CloudUploadOptions options{.visibility = words->option("visibility"),
                                     .teamId = words->option("team-id")};
    const CloudClient client;
    // Made before the upload starts, because its source already knows both lengths printed next:
    // the media's own size and that of the whole body. performUpload then sends this same
    // envelope.
    const auto encrypted = CloudClient::createEncryptedEnvelope(capture, session, options);
    std::cout << "Uploading " << printable(capture.fileName) << " (" << encrypted.source.mediaSize << " bytes, body "
              << encrypted.source.totalLength() << " bytes) to " << printable(normalized) << "\n";
    const CloudUploadResult result = client.performUpload(capture, normalized, session, encrypted, printStep);
    std::cout << "Share link:  " << printable(result.shareUrl) << "\n"
              << "Share id:    " << printable(result.shareId) << "\n"
              << "Visibility:  " << printable(result.visibility) << (result.teamId.empty() ? "" : " (team " + printable(result.teamId) + ")")
              << "\n";

    // Asked for only now because the child works on the poster while the body is sent. A null
    // movie or noPictures skips the question, and an empty answer skips the poster's upload.
    const auto jpeg = uploaded.movie && !uploaded.noPictures ? uploaded.movie->poster() : std::nullopt;
    const auto poster = jpeg ? client.uploadPoster(*jpeg, result.shareId, endpoint, session) : std::nullopt;
    if (poster)
        std::cout << "Poster:      " << poster->width << "x" << poster->height << " JPEG, " << poster->jpegBytes
                  << " bytes, HTTP " << poster->statusCode << "\n";
    else
        std::cout << "Poster:      none (" << (capture.kind == CaptureKind::recording ? "no picture could be made" : "not a recording")
                  << ")\n";

    SettingsStore store;
    // An entry written under a key that was not saved could not be read back by a later library
    // command, so the step is skipped. The status is still 0, since the share stands.
    const auto key = ensureDashboardKey(store);
    if (!key) {
        std::cout << "Library:     skipped: the library key could not be saved with the settings\n";
        return 0;
    }
    try {
        client.appendCaptureToCloudLibrary(capture, result, endpoint, session, *key);
        std::cout << "Library:     entry for " << printable(capture.fileName) << " at the front\n";
    } catch (const std::exception& error) {
        // The upload stands; only the library entry is missing.
        std::cout << "Library:     skipped: " << printable(error.what()) << "\n";
    }
    return 0;
}

int library(int argc, char** argv) {
    const auto words = parseWords(argc, argv, {}, {});
    if (!words || !words->words.empty()) return uploadUsage();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Brimlark");
    const SettingsStore store;
    // Without a key there is nothing to decrypt with, so this returns before the session is
    // checked or the service is asked.
    if (store.settings().dashboardKey.empty()) {
        std::cout << "This computer has no library key yet: the first upload makes one.\n";
        return 0;
    }
    const auto items = CloudClient().readCloudLibrary(cloudEndpoint(), usableStoredSession(), store.settings().dashboardKey);
    if (items.empty()) std::cout << "The cloud library is empty.\n";
    int index = 0;
    for (const json::Json& item : items) {
        // A field that cannot be had as text prints as nothing, so an incomplete item still gets
        // its place in the list.
        const auto text = [&](const char* key) { return printable(replyString(item, key).value_or("")); };
        const auto size = item.find("size");
        std::cout << ++index << ". " << text("fileName") << "  " << text("kind") << "  "
                  << (size != item.end() && size->is_number_integer() ? std::to_string(size->get<std::int64_t>()) + " bytes  " : "")
                  << "uploaded " << text("uploadedAt") << "  " << text("visibility") << "\n   " << text("shareUrl") << "\n";
    }
    return 0;
}

// Answers the alert from the real dialog: pictures it, then closes it ("Later").
class PicturingPrompts final : public Prompts {
public:
    explicit PicturingPrompts(QString png) : png_(std::move(png)) {}
    int runAlert(const AlertRequest& request) override {
        // runAlert of QtPrompts blocks while the dialog is open, so the picture must be taken from
        // within the dialog's event loop. The timer is started first, and that loop delivers its
        // ticks: every 50 ms it looks for a visible message box.
        auto* timer = new QTimer;
        timer->setInterval(50);
        QObject::connect(timer, &QTimer::timeout, [this, timer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            // Stopped before the box is closed, so no later tick handles it again. The timer has
            // no parent, so it must arrange its own deletion.
            timer->stop();
            timer->deleteLater();
            saved = box->grab().save(png_, "PNG");
            // Closing the box ends its event loop, which lets the blocked runAlert call return.
            box->reject();
        });
        timer->start();
        return QtPrompts(nullptr).runAlert(request);
    }
    std::optional<std::filesystem::path> chooseSaveFile(const SavePanelRequest&) override { return std::nullopt; }
    // Read by launchCheck after the alert; false if no box was pictured or the PNG could not be
    // written.
    bool saved = false;

private:
    QString png_;
};

int launchCheck(int argc, char** argv) {
    const auto words = parseWords(argc, argv, {"origin", "png"}, {"outdated"});
    // The origin has to be named: there is no fallback to cloudEndpoint() as in the other two
    // commands.
    if (!words || !words->words.empty() || !words->options.count("origin")) return uploadUsage();
    const std::string origin = words->options.at("origin");
    if (words->flags.count("outdated"))
        scriptFake(origin, {{"method", "GET"},
                            {"path", "/v1/client-config"},
                            {"status", 200},
                            {"body", R"({"ok":true,"outdated":true,"minVersion":"2.0"})"},
                            {"times", 1}});
    // A full QApplication, where the other commands make do with QCoreApplication, because the
    // alert is a widget.
    QApplication app(argc, argv);
    QApplication::setApplicationName("Brimlark");
    const auto settings = openUserDefaults();
    PicturingPrompts picturing(QString::fromStdString(words->options.count("png") ? words->options.at("png") : ""));
    QtPrompts dialogs(nullptr);
    // The cast gives both branches the type Prompts, as the two classes do not convert to each
    // other. The objects named here are declared earlier and so outlive services.
    const ClientUpdateCheck::Services services{.origin = origin,
                                               .version = BRIMLARK_VERSION,
                                               .settings = *settings,
                                               .prompts = words->options.count("png") ? static_cast<Prompts&>(picturing) : dialogs,
                                               .opener = platform::systemLinkOpener()};
    const std::string version = ClientUpdateCheck::appVersion(services.version);
    const std::string device = ClientUpdateCheck::deviceId(*settings);
    std::cout << "Version " << version << ", device id " << device << "\n";
    ClientUpdateCheck::sendLaunchPing(origin, services.session, version, device);
    std::cout << "Launch ping sent to " << printable(CloudClient::routeURL(origin, "/v1/telemetry")) << "\n";
    const auto config = ClientUpdateCheck::fetchClientConfig(origin, services.session, version);
    if (!config) {
        std::cout << "No configuration could be read: nothing is shown.\n";
        return 0;
    }
    std::cout << "Configuration: ok " << config->ok << ", outdated " << config->outdated
              << (config->minVersion ? ", minVersion " + printable(*config->minVersion) : "") << "\n";
    if (!config->outdated) {
        std::cout << "This version is supported: nothing is shown.\n";
        return 0;
    }
    std::cout << "Alert: Update Brimlark: "
              << printable(ClientUpdateCheck::updateAlertText(version, config->notice, config->minVersion)) << "\n";
    ClientUpdateCheck::presentUpdateAlert(services, config->notice, config->minVersion);
    // Without --png the user closes the alert and there is nothing to verify. With it, a missing
    // picture turns the status into 1.
    if (words->options.count("png")) {
        if (!picturing.saved) {
            std::cerr << kUploadTool << "the alert could not be pictured\n";
            return 1;
        }
        std::cout << "Alert pictured in " << printable(words->options.at("png")) << " and closed (Later).\n";
    }
    return 0;
}

} // namespace

// None lets the caller go on to its own commands, while wrong words for a known command give 2 and
// end the search. The handlers get argc and argv whole, because the Qt application objects take
// them too.
std::optional<int> runUploadCommand(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    const std::string command = argv[1];
    if (command == "upload") return upload(argc, argv);
    if (command == "library") return library(argc, argv);
    if (command == "launch-check") return launchCheck(argc, argv);
    return std::nullopt;
}

} // namespace brimlark::cloudctl
