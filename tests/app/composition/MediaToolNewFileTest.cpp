// Every file the developer command writes is a new one: pointed at the file it reads (by its name,
// through "./", a symbolic link or a hard link) or at someone else's file, it refuses with the name,
// fails, and leaves every file as it was; where it chooses the name itself, it takes a free one.
#include "app/core/CaptureModel.h"
#include "platform/system/Process.h"
#include "support/ProgramPaths.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <QImage>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace brimlark;
using namespace brimlark::testing;
namespace fs = std::filesystem;

namespace {

// The single caption runs from 0 to 2 s, the whole length of the take.mp4 that makeFiles makes, so
// a frame asked for at 1 s falls inside it.
const char* kCaptions = R"({"id":"C","recordingId":"take.mp4","enabled":true,"stylePreset":"clean",)"
                        R"("language":"en_US","segments":[{"startTime":0,"endTime":2,"text":"hello",)"
                        R"("words":[],"emphasizedWords":[],"position":"lowerThird","animationType":"fade"}],)"
                        R"("createdAt":"2026-01-02T03:04:05Z","updatedAt":"2026-01-02T03:04:05Z"})";

// A recording with its side files, a picture, the files the picture commands read, and someone
// else's movie, in a folder of their own.
void makeFiles(const fs::path& folder) {
    // The side files below share the stem "take" with this movie. At two seconds long, it holds
    // the 1 s moment that the picture commands ask for.
    makeTestMovie(folder / "take.mp4", {.seconds = 2, .width = 320, .height = 240, .tones = {{440}}});
    // Its length and size differ from take.mp4's, so its bytes differ too, and an overwrite by
    // either movie shows up in a snapshot.
    makeTestMovie(folder / "other.mp4", {.seconds = 1, .width = 160, .height = 120});
    std::ofstream(folder / "take.cursor.json") << kTwoPressCursorFile;
    std::ofstream(folder / "take.captions.json") << kCaptions;
    // Serialized once and used twice: as the whole of style.json, and pasted unquoted as the value
    // of "frameStyle" in options.json, which works because it is already JSON.
    const std::string style = json::Json(FrameStyle::enabledDefault()).dump();
    std::ofstream(folder / "style.json") << style;
    std::ofstream(folder / "options.json") << R"({"frameStyle":)" << style << "}";
    QImage shot(200, 150, QImage::Format_RGB32);
    // A QImage made from a size and format starts with uninitialized pixels, so it has to be
    // filled before it is saved.
    shot.fill(Qt::darkCyan);
    shot.save(QString::fromStdString((folder / "shot.png").string()));
}

// A framed recording's capture, as the index keeps it, for the recording in `folder`.
void writeCapture(const fs::path& folder) {
    // The capture holds absolute paths, so it has to be written for the folder a command will run
    // in. Copied from another folder, it would still name the recording there.
    Capture capture;
    capture.kind = CaptureKind::recording;
    capture.path = (folder / "take.mp4").string();
    capture.fileName = "take.mp4";
    capture.folder = folder.string();
    capture.contentType = "video/mp4";
    RecordingOptions options;
    options.frameStyle = FrameStyle::enabledDefault();
    capture.recordingOptions = options;
    std::ofstream(folder / "capture.json") << json::Json(capture).dump();
}

// Every file in `folder` and its bytes, links as where they point.
std::map<std::string, std::string> contents(const fs::path& folder) {
    // Keyed by name, so two snapshots compare equal whatever order the directory is listed in.
    // Subfolders are not descended into; a caller that cares about one takes a snapshot of it
    // separately.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // symlink_status looks at the link itself, where status would follow it. Recording the
        // link's destination means that a link replaced by a regular file with the same bytes
        // still counts as a change.
        files[name] = fs::is_symlink(entry.symlink_status()) ? "-> " + fs::read_symlink(entry.path()).string()
                                                            : fileBytes(entry.path());
    }
    return files;
}

// Runs ten jobs against five kinds of target, fifty runs in all. Each run gets its own copy of the
// files, takes a snapshot of the folder, starts the command, and then checks the status, the
// message and a second snapshot.
TEST(MediaToolNewFiles, ACommandPointedAtAFileThatIsThereRefusesAndLeavesItWhole) {
    // The movies are encoded once here and only copied for each run, so no run sees what an
    // earlier one did.
    TemporaryFolder pristine("media-tool-new-files");
    makeFiles(pristine.path());

    // Each command with `target` as the file it writes; what it reads that a target may name.
    struct Job {
        const char* name;
        // A function and not a fixed list, because the folder and the target are known only inside
        // the loop.
        std::function<std::vector<std::string>(const fs::path& folder, const std::string& target)> arguments;
        // A bare file name, joined to the run's folder later. It also supplies the extension for
        // the link targets.
        const char* source;
    };
    const auto in = [](const fs::path& folder, const char* name) { return (folder / name).string(); };
    const Job jobs[] = {
        {"compress", [&](const fs::path& f, const std::string& t) {
             return std::vector<std::string>{"compress", in(f, "take.mp4"), "--out", t}; }, "take.mp4"},
        {"framed", [&](const fs::path& f, const std::string& t) {
             return std::vector<std::string>{"framed", "--capture", in(f, "capture.json"), "--out", t}; }, "take.mp4"},
        {"framed's picture", [&](const fs::path& f, const std::string& t) {
             // The movie goes to new.mp4, a free name, so the picture's target is the only one
             // taken. The snapshot also fails the run if new.mp4 is left behind.
             return std::vector<std::string>{"framed", "--capture", in(f, "capture.json"), "--out", in(f, "new.mp4"),
                                             "--png", t, "--at", "1"}; }, "take.mp4"},
        {"zoom", [&](const fs::path& f, const std::string& t) {
             return std::vector<std::string>{"zoom", in(f, "take.mp4"), in(f, "take.cursor.json"), t}; }, "take.mp4"},
        {"zoom's picture", [&](const fs::path& f, const std::string& t) {
             return std::vector<std::string>{"zoom", in(f, "take.mp4"), in(f, "take.cursor.json"), in(f, "new.mp4"),
                                             "--png", t, "--at", "1"}; }, "take.mp4"},
        {"export's picture", [&](const fs::path& f, const std::string& t) {
             // The folder "out" does not exist yet, and creating it would add an entry to the
             // snapshot, so the refusal has to leave no such folder either.
             return std::vector<std::string>{"export", in(f, "take.mp4"), "--dest", "file", "--out", in(f, "out"),
                                             "--png", t, "--at", "1"}; }, "take.mp4"},
        {"poster", [&](const fs::path& f, const std::string& t) {
             return std::vector<std::string>{"poster", in(f, "take.mp4"), "--out", t}; }, "take.mp4"},
        {"caption-frame", [&](const fs::path& f, const std::string& t) {
             return std::vector<std::string>{"caption-frame", in(f, "take.mp4"), "--at", "1", "--out", t}; },
         "take.mp4"},
        {"frame-still", [&](const fs::path& f, const std::string& t) {
             return std::vector<std::string>{"frame-still", "--style", in(f, "style.json"), "--in", in(f, "shot.png"),
                                             "--out", t}; }, "shot.png"},
        {"compose-frame", [&](const fs::path& f, const std::string& t) {
             return std::vector<std::string>{"compose-frame", "--window", in(f, "shot.png"), "--options",
                                             in(f, "options.json"), "--out", t}; }, "shot.png"},
    };
    // Where the target points: the source by its own path or another, or someone else's movie.
    enum class Kind { source, dotSlash, symbolicLink, hardLink, otherFile };
    const std::pair<Kind, const char*> kinds[] = {{Kind::source, "the source"},
                                                  {Kind::dotSlash, "./ and the source's name"},
                                                  {Kind::symbolicLink, "a symbolic link to the source"},
                                                  {Kind::hardLink, "a hard link of the source"},
                                                  {Kind::otherFile, "someone else's file"}};
    for (const Job& job : jobs) {
        for (const auto& [kind, kindName] : kinds) {
            SCOPED_TRACE(std::string(job.name) + " onto " + kindName);
            TemporaryFolder work("media-tool-new-file");
            for (const auto& entry : fs::directory_iterator(pristine.path()))
                fs::copy_file(entry.path(), work / entry.path().filename().string());
            // Written after the copying, so that its paths name this run's recording and not the
            // pristine one.
            writeCapture(work.path());
            const fs::path source = work / job.source;
            // Links keep the source's extension, giving link.mp4 or hard.png, so the refusal
            // cannot be put down to an unsuitable file name.
            const std::string extension = source.extension().string();
            std::string target;
            switch (kind) {
            case Kind::source: target = source.string(); break;
            // Relative on purpose: it resolves only because the command below is started with the
            // run's folder as its working directory.
            case Kind::dotSlash: target = std::string("./") + job.source; break;
            case Kind::symbolicLink:
                target = (work / ("link" + extension)).string();
                fs::create_symlink(source, target);
                break;
            case Kind::hardLink:
                target = (work / ("hard" + extension)).string();
                fs::create_hard_link(source, target);
                break;
            // The picture commands are pointed at this movie too, and are still expected to answer
            // that it is already there.
            case Kind::otherFile: target = (work / "other.mp4").string(); break;
            }
            // Taken after the link is made, so the link itself has to survive as well.
            const auto before = contents(work.path());

            const auto run = platform::runProcess(mediaToolProgram(), job.arguments(work.path(), target),
                                                  {.timeout = std::chrono::minutes(2),
                                                   .workingDirectory = work.path().string()});

            // Status 1 is a failed job. The movie tests expect 2 for wrong arguments, so a
            // mistyped command line here would not pass as a refusal.
            EXPECT_EQ(run.status(), 1) << run.standardOutput << run.standardError;
            // The target has to appear exactly as it was given, for example "./take.mp4" and not
            // its absolute path.
            EXPECT_NE(run.standardError.find("brimlark-media: " + target + " is "), std::string::npos)
                << run.standardError;
            // Both link kinds expect the same words as the source's own path, so the command has
            // to recognize the file and not just compare names.
            EXPECT_NE(run.standardError.find(kind == Kind::otherFile ? " is already there" : "the file being read"),
                      std::string::npos)
                << run.standardError;
            // Compared inside EXPECT_TRUE, so a failure prints this message and not the bytes of
            // whole movies.
            EXPECT_TRUE(contents(work.path()) == before) << "a file was changed, removed or left behind";
        }
    }
}

// Where the command names the file itself (an export's "<stem>.<destination>.mp4"), a file of that
// name, or a link there to the recording, stays as it is and the export takes the next free name.
TEST(MediaToolNewFiles, AnExportTakesAFreeNameBesideAFileOfItsOwn) {
    TemporaryFolder folder("media-tool-export-names");
    makeFiles(folder.path());
    writeCapture(folder.path());
    const fs::path out = folder / "out";
    fs::create_directories(out);
    // The stem "take" and the destination "file" give take.file.mp4. With that name taken, the
    // next free one is take.file-2.mp4.
    const fs::path taken = out / "take.file.mp4";
    for (const bool link : {false, true}) {
        for (const char* command : {"export", "export-run"}) {
            SCOPED_TRACE(std::string(command) + (link ? " beside a link to the recording" : " beside a file"));
            // Clears the previous round, so that take.file-2.mp4 is free again and the link or
            // copy below does not fail on an existing name. Removing a symbolic link leaves the
            // recording it points to alone.
            for (const auto& entry : fs::directory_iterator(out)) fs::remove(entry.path());
            // Writing through this link would overwrite the recording itself, which the snapshot
            // of the outer folder would show.
            if (link) fs::create_symlink(folder / "take.mp4", taken);
            else fs::copy_file(folder / "other.mp4", taken);
            const auto before = contents(folder.path());
            const auto beside = contents(out);
            // Two ways to the same recording: export is given the movie's path, while export-run
            // finds it through capture.json.
            const std::vector<std::string> arguments =
                std::string(command) == "export"
                    ? std::vector<std::string>{"export", (folder / "take.mp4").string(), "--dest", "file", "--out",
                                               out.string()}
                    : std::vector<std::string>{"export-run", "--capture", (folder / "capture.json").string(),
                                               "--dest", "file", "--out", out.string()};
            const auto run = platform::runProcess(mediaToolProgram(), arguments, {.timeout = std::chrono::minutes(2)});
            ASSERT_TRUE(run.succeeded()) << run.standardError;
            EXPECT_NE(run.standardOutput.find((out / "take.file-2.mp4").string()), std::string::npos)
                << run.standardOutput;
            EXPECT_TRUE(contents(folder.path()) == before) << "the recording or a file beside it changed";
            auto after = contents(out);
            // erase returns how many entries it removed, so 1 proves that the export is there. It
            // also takes the export out, and what remains has to equal the earlier snapshot, with
            // no partial file beside it.
            EXPECT_EQ(after.erase("take.file-2.mp4"), 1u);
            EXPECT_TRUE(after == beside) << "the file at the export's name was changed, or something was left";
        }
    }
}

} // namespace
