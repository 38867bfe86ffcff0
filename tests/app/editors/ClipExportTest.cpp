// Clip export on movies made at run time: the range's own picture and sound beside the recording,
// an earlier clip of the same range replaced only by a complete new one, and the run's progress.

#include "app/editors/ClipExport.h"

#include "app/core/WorkerPool.h"
#include "platform/media/MovieProbe.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"

#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <utility>
#include <unistd.h>

using namespace brimlark;
using brimlark::testing::TemporaryFolder;
using brimlark::testing::fileBytes;

namespace {

ino_t inode(const std::filesystem::path& path) {
    struct stat facts {};
    return ::lstat(path.c_str(), &facts) == 0 ? facts.st_ino : 0;
}

TEST(ClipExport, TheRangeIsWrittenBesideTheRecording) {
    TemporaryFolder folder("brimlark-clip-export");
    const auto movie = folder / "Demo.mp4";
    brimlark::testing::makeTestMovie(movie, {.seconds = 5, .tones = {{440}}});
    const std::string recording = fileBytes(movie);

    const auto clip = exportClip(movie, 1.25, 3.75);
    EXPECT_EQ(clip, folder / "Demo.clip.1.2-3.8.mp4");
    const platform::MovieFacts facts = platform::probeMovie(clip);
    ASSERT_TRUE(facts.durationSeconds);
    EXPECT_NEAR(*facts.durationSeconds, 2.5, 1.0 / 30 + 1e-3);
    EXPECT_EQ(facts.videoTracks.size(), 1u);
    EXPECT_EQ(facts.audioTrackCount, 1);
    const std::string brand = brimlark::testing::runFfprobe(clip, {"-show_entries", "format_tags=major_brand", "-of", "csv=p=0"});
    EXPECT_NE(brand.substr(0, 2), "qt") << brand;
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"Demo.clip.1.2-3.8.mp4", "Demo.mp4"}));
    EXPECT_EQ(fileBytes(movie), recording);
}

// A clip is a new file: whatever already has its name (an earlier clip, a person's file, a link, a
// folder), or takes it while the clip is written, stays as it is, and the clip takes the next free
// name.
TEST(ClipExport, AClipNeverTakesTheNameOfAFileThatIsThere) {
    TemporaryFolder folder("brimlark-clip-export");
    const auto movie = folder / "Demo.mp4";
    brimlark::testing::makeTestMovie(movie, {.seconds = 5, .tones = {{440}}});

    const auto first = exportClip(movie, 1.25, 3.75);
    const std::string firstBytes = fileBytes(first);
    const ino_t firstInode = inode(first);
    EXPECT_EQ(exportClip(movie, 1.25, 3.75), folder / "Demo.clip.1.2-3.8-2.mp4");
    EXPECT_EQ(inode(first), firstInode);
    EXPECT_EQ(fileBytes(first), firstBytes);

    // A person's file, a link to a file elsewhere and a folder hold the first three names.
    std::ofstream(folder / "Demo.clip.0.0-1.0.mp4") << "my own notes";
    const auto elsewhere = folder / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    std::ofstream(elsewhere / "outside.mp4") << "outside";
    std::filesystem::create_symlink(elsewhere / "outside.mp4", folder / "Demo.clip.0.0-1.0-2.mp4");
    std::filesystem::create_directory(folder / "Demo.clip.0.0-1.0-3.mp4");
    EXPECT_EQ(exportClip(movie, 0, 1), folder / "Demo.clip.0.0-1.0-4.mp4");
    EXPECT_EQ(fileBytes(folder / "Demo.clip.0.0-1.0.mp4"), "my own notes");
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "Demo.clip.0.0-1.0-2.mp4"));
    EXPECT_EQ(fileBytes(elsewhere / "outside.mp4"), "outside");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "Demo.clip.0.0-1.0-3.mp4"));

    // A file made at the clip's name while the clip is being written.
    const auto taken = folder / "Demo.clip.2.0-3.0.mp4";
    bool made = false;
    const auto clip = exportClip(movie, 2, 3, [&](double) {
        if (!std::exchange(made, true)) std::ofstream(taken) << "saved meanwhile";
    });
    ASSERT_TRUE(made);
    EXPECT_EQ(clip, folder / "Demo.clip.2.0-3.0-2.mp4");
    EXPECT_EQ(fileBytes(taken), "saved meanwhile");
    EXPECT_NEAR(platform::probeMovie(clip).durationSeconds.value_or(0), 1, 1.0 / 30 + 1e-3);
}

// A clip that cannot be written, or is stopped, keeps the earlier clip byte for byte and leaves
// nothing beside it; a folder at the clip's path stays as it was. A range past the end of the
// recording makes no clip: none is named after what it does not hold.
TEST(ClipExport, AFailureOrCancelKeepsTheEarlierClipAndLeavesNoTemporary) {
    TemporaryFolder folder("brimlark-clip-export");
    const auto movie = folder / "Demo.mp4";
    brimlark::testing::makeTestMovie(movie, {.seconds = 4, .tones = {{440}}});
    const auto clip = exportClip(movie, 1.25, 3.75);
    const auto noVideo = folder / "voice.mp4";
    brimlark::testing::makeTestMovie(noVideo, {.seconds = 4, .width = 0, .tones = {{440}}});
    const auto voiceClip = folder / "voice.clip.1.2-3.8.mp4";
    std::filesystem::copy_file(clip, voiceClip);
    std::filesystem::create_directory(folder / "Demo.clip.0.0-1.0.mp4");
    std::ofstream(folder / "Demo.clip.0.0-1.0.mp4" / "inside") << "kept";
    const std::vector<std::string> entries = folder.entries();

    struct Case {
        const char* name;
        std::filesystem::path movie;
        double start, end;
        int stopAfterReports;  // -1: never stopped
        CreateClipError::Kind kind;
    } cases[] = {
        {"cancelled before the start", movie, 1.25, 3.75, 0, CreateClipError::Kind::sessionFailed},
        {"cancelled while writing", movie, 1.25, 3.75, 2, CreateClipError::Kind::sessionFailed},
        {"no picture to cut", noVideo, 1.25, 3.75, -1, CreateClipError::Kind::noPicture},
        {"past the end of the recording", movie, 3, 6, -1, CreateClipError::Kind::sessionFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = fileBytes(clip);
        std::stop_source stop;
        if (c.stopAfterReports == 0) stop.request_stop();
        int reports = 0;
        try {
            exportClip(
                c.movie, c.start, c.end,
                [&](double) {
                    if (++reports == c.stopAfterReports) stop.request_stop();
                },
                stop.get_token());
            ADD_FAILURE() << "the clip was written";
        } catch (const CreateClipError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            const std::string prefix = c.kind == CreateClipError::Kind::sessionFailed
                                           ? "Clip export failed: "
                                           : "This file has no picture, so it can't be cut as a movie.";
            EXPECT_EQ(error.description().rfind(prefix, 0), 0u) << error.description();
        }
        EXPECT_EQ(fileBytes(clip), before);
        EXPECT_EQ(folder.entries(), entries);
        EXPECT_EQ(fileBytes(folder / "Demo.clip.0.0-1.0.mp4" / "inside"), "kept");
    }

    if (::geteuid() != 0) {  // root writes anywhere
        ::chmod(folder.path().c_str(), 0555);
        EXPECT_THROW(exportClip(movie, 0, 2), CreateClipError);
        ::chmod(folder.path().c_str(), 0755);
        EXPECT_EQ(folder.entries(), entries);
    }
}

// A clip has the length asked for, also of movies whose pictures are far apart (one a minute, or one a
// second with a key frame a minute); of a recording whose file ends before the range does, none is made
// and the error says where it ends.
TEST(ClipExport, AClipHasTheLengthAskedForOrFailsClearly) {
    TemporaryFolder folder("brimlark-clip-export");
    struct Case {
        const char* name;
        std::vector<std::string> picture;  // ffmpeg's arguments for the movie's picture
    } cases[] = {
        {"a picture a minute", {"testsrc2=size=320x240:rate=1/60", "-t", "180"}},
        {"a key frame a minute", {"testsrc2=size=320x240:rate=1", "-t", "150", "-g", "60"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto movie = folder / "Sparse.mp4";
        std::vector<std::string> arguments = {"-f", "lavfi", "-i"};
        arguments.insert(arguments.end(), c.picture.begin(), c.picture.end());
        arguments.insert(arguments.end(), {"-c:v", "libx264", movie.string()});
        brimlark::testing::runFfmpeg(arguments);
        for (const auto& [start, end] : {std::pair{1.0, 3.0}, std::pair{30.0, 31.0}}) {
            const auto clip = exportClip(movie, start, end);
            const platform::MovieFacts facts = platform::probeMovie(clip);
            ASSERT_EQ(facts.videoTracks.size(), 1u);
            EXPECT_NEAR(facts.videoTracks[0].durationSeconds.value_or(0), end - start, 0.15) << start << "–" << end;
        }
    }

    const auto cutShort = folder / "Short.mp4";
    brimlark::testing::makeTestMovie(folder / "whole.mp4", {.seconds = 8, .recorderLayout = true});
    brimlark::testing::runFfmpeg({"-i", (folder / "whole.mp4").string(), "-c", "copy", "-movflags", "+faststart",
                                  cutShort.string()});
    std::filesystem::resize_file(cutShort, std::filesystem::file_size(cutShort) / 2);
    try {
        exportClip(cutShort, 1, 7.5);
        ADD_FAILURE() << "a clip was made of pictures the recording lacks";
    } catch (const CreateClipError& error) {
        EXPECT_NE(error.description().find("ends early"), std::string::npos) << error.description();
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "Short.clip.1.0-7.5.mp4"));
}

// The run reports progress in percent, 100 before the clip; a cancelled run reports nothing more and
// leaves no file.
TEST(ClipExport, TheRunReportsAHundredBeforeTheClipAndNothingOnceCancelled) {
    TemporaryFolder folder("brimlark-clip-export");
    const auto movie = folder / "Demo.mp4";
    brimlark::testing::makeTestMovie(movie, {.seconds = 4, .tones = {{440}}});
    WorkerPool pool(2);
    ClipExportRun run(pool);

    std::vector<std::string> events;
    std::vector<double> percents;
    bool ended = false;
    run.startExport(movie, 1.25, 3.75,
                    {.onProgress = [&](double percent) { percents.push_back(percent); },
                     .onFinished = [&](const std::filesystem::path& clip) {
                         events.push_back("finished " + clip.filename().string());
                         ended = true;
                     },
                     .onFailed = [&](const CreateClipError& error) {
                         events.push_back(error.description());
                         ended = true;
                     }});
    EXPECT_TRUE(run.isRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 120000));
    EXPECT_FALSE(run.isRunning());
    EXPECT_EQ(events, std::vector<std::string>{"finished Demo.clip.1.2-3.8.mp4"});
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_GE(percents.front(), 0);

    // Cancelled at once: no report, no clip, nothing beside the recording.
    std::filesystem::remove(folder / "Demo.clip.1.2-3.8.mp4");
    events.clear();
    percents.clear();
    run.startExport(movie, 0, 2, {.onProgress = [&](double percent) { percents.push_back(percent); },
                                  .onFinished = [&](const std::filesystem::path&) { events.push_back("finished"); },
                                  .onFailed = [&](const CreateClipError&) { events.push_back("failed"); }});
    run.cancelExport();
    EXPECT_FALSE(run.isRunning());
    pool.waitForDone();
    QCoreApplication::processEvents();
    QTest::qWait(250);  // room for stray timer ticks and results; none may arrive
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(percents.empty());
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"Demo.mp4"});
}

} // namespace
