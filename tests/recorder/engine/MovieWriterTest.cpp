// The movie writer alone, fed synthetic pictures and sound: no X server or audio server needed.

#include "EngineTestSupport.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileReplacement.h"
#include "platform/media/MovieWriter.h"
#include "support/PrivateMounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <unistd.h>

using namespace brimlark;
using namespace brimlark::platform;
using namespace brimlark::test;

namespace {

constexpr std::int64_t kStart = 5'000'000'000;  // any point on the capture clock

VideoFrame grey(std::vector<std::uint8_t>& pixels, int width, int height, std::int64_t pts) {
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0x80);
    return {width, height, width * 4, pixels.data(), pts, nullptr};
}

AudioBuffer tone(std::int64_t pts, int frames, float value) {
    AudioBuffer b;
    b.format = makeAudioFormat(SampleFormat::float32, 2, 48000);
    b.frameCount = frames;
    b.data.resize(static_cast<size_t>(frames) * 8);
    std::vector<float> samples(static_cast<size_t>(frames) * 2, value);
    std::memcpy(b.data.data(), samples.data(), b.data.size());
    b.ptsNanoseconds = pts;
    return b;
}

void finish(MovieWriter& writer) {
    std::promise<void> done;
    writer.finishWriting([&] { done.set_value(); });
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

} // namespace

// A path that looks like an FFmpeg protocol stays a plain file; the finished
// movie has its index first; audio follows its time stamps across a gap.
TEST(MovieWriter, WritesPlainFilesFastStartWithAudioOnItsTimeStamps) {
    TemporaryFolder folder;
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(folder.path);
    MovieWriter writer({.path = "pipe:1", .width = 64, .height = 48, .frameRate = 10, .videoBitRate = 200000,
                        .audioTrackCount = 1, .whenFull = QueueFullPolicy::wait});
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(kStart);
    std::vector<std::vector<std::uint8_t>> pictures(20);
    for (int i = 0; i < 20; ++i) {  // 2 s of pictures
        ASSERT_EQ(writer.appendVideo(grey(pictures[static_cast<size_t>(i)], 64, 48, kStart + i * 100'000'000LL)),
                  AppendResult::appended);
    }
    // 0.5 s of sound, then nothing until 1.0 s, then 0.5 s more.
    for (int i = 0; i < 150; ++i) {
        if (i >= 50 && i < 100) continue;
        ASSERT_EQ(writer.appendAudio(0, tone(kStart + i * 10'000'000LL, 480, 0.5f)), AppendResult::appended);
    }
    finish(writer);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(writer.status(), MovieWriterStatus::completed) << (writer.error() ? writer.error()->describe() : "");

    const std::string path = folder.file("pipe:1");
    ASSERT_TRUE(std::filesystem::exists(path));
    const std::string bytes = readFile(path);
    ASSERT_NE(bytes.find("moov"), std::string::npos);
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));  // fast start: the index first
    EXPECT_EQ(bytes.find("moof"), std::string::npos);   // no fragments left

    const auto info = probe(path);
    ASSERT_EQ(info["streams"].size(), 2u);
    EXPECT_NEAR(std::stod(info["streams"][1]["duration"].get<std::string>()), 2.0, 0.1);  // padded to the picture
    const auto audio = decodeAudio(path, 0);
    ASSERT_GT(audio.size(), 90000u);
    const double level = rms(audio, 2400, 21600);         // 0.05–0.45 s: sound
    EXPECT_GT(level, 0.3);
    EXPECT_LT(rms(audio, 28800, 45600), 0.01);            // 0.6–0.95 s: the gap, silent
    EXPECT_NEAR(rms(audio, 50400, 69600), level, 0.02);   // 1.05–1.45 s: sound again, in its place
    EXPECT_LT(rms(audio, 76800, 93600), 0.01);         // 1.6–1.95 s: padding
}

// Stamps taken late now and then, and a source that delivers fewer samples than
// time passes (a starved sound server), leave the sound whole; the drift is made
// up in the quiet that follows, so the next sound is in its place again.
TEST(MovieWriter, LateOrSlowAudioStampsLeaveTheSoundWhole) {
    TemporaryFolder folder;
    const std::string path = folder.file("slow.mp4");
    MovieWriter writer({.path = path, .width = 64, .height = 48, .frameRate = 10, .videoBitRate = 200000,
                        .audioTrackCount = 1, .whenFull = QueueFullPolicy::wait});
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(kStart);
    std::vector<std::vector<std::uint8_t>> pictures(30);
    for (int i = 0; i < 30; ++i)  // 3 s of pictures
        ASSERT_EQ(writer.appendVideo(grey(pictures[static_cast<size_t>(i)], 64, 48, kStart + i * 100'000'000LL)),
                  AppendResult::appended);
    constexpr std::int64_t ms = 1'000'000;
    std::int64_t pts = kStart;
    const auto append = [&](std::int64_t stamp, float value) {
        ASSERT_EQ(writer.appendAudio(0, tone(stamp, 480, value)), AppendResult::appended);
    };
    for (int i = 0; i < 100; ++i, pts += 10 * ms) append(pts + (i % 3 == 2 ? 30 * ms : 0), 0.5f);  // late stamps
    for (int i = 0; i < 50; ++i, pts += 15 * ms) append(pts, 0.5f);   // 0.5 s of sound over 0.75 s of stamps
    for (; pts < kStart + 2200 * ms; pts += 10 * ms) append(pts, 0.0f);  // quiet
    for (int i = 0; i < 30; ++i, pts += 10 * ms) append(pts, 0.5f);   // sound again at 2.2 s
    finish(writer);
    ASSERT_EQ(writer.status(), MovieWriterStatus::completed) << (writer.error() ? writer.error()->describe() : "");

    const auto audio = decodeAudio(path, 0);
    ASSERT_GT(audio.size(), 48000u * 2);
    for (size_t at = 960; at + 480 <= 48000 * 3 / 2 - 960; at += 480)  // 1.5 s of sound, no hole in it
        ASSERT_GT(rms(audio, at, at + 480), 0.3) << "hole at " << double(at) / 48000 << " s";
    EXPECT_LT(rms(audio, 48000 * 8 / 5, 48000 * 2), 0.01);  // the quiet
    const auto onsetFrom = [&](size_t at) {
        while (at < audio.size() && std::abs(audio[at]) < 0.25f) ++at;
        return at;
    };
    // The next sound in its place: 2.2 s into the movie.
    EXPECT_NEAR(double(onsetFrom(48000 * 2)) / 48000, 2.2, 0.005);
}

// With sound, the picture still starts at 0 and every frame lasts 1/fps: the
// audio codec's priming must not push the picture off its grid (the muxer shifts
// every track by whichever packet reaches it first), and the sound stays at its
// stamp on that grid, moved by the delay a live recording asks for. Moving
// pictures keep the video encoder slower than the audio one, as in a real recording.
TEST(MovieWriter, WithSoundEveryFrameLastsOneFrameFromZero) {
    constexpr int kWidth = 160, kHeight = 90;
    constexpr std::int64_t ms = 1'000'000;
    for (const int fps : {24, 30, 60}) {
        SCOPED_TRACE(::testing::Message() << fps << " fps");
        TemporaryFolder folder;
        const std::string path = folder.file("grid.mp4");
        const std::int64_t halfFrame = 500 * ms / fps;
        MovieWriter writer({.path = path, .width = kWidth, .height = kHeight, .frameRate = fps,
                            .videoBitRate = 400000, .audioTrackCount = 1, .whenFull = QueueFullPolicy::wait,
                            .audioDelayNanoseconds = halfFrame});
        ASSERT_TRUE(writer.startWriting());
        writer.startSession(kStart);
        // 1.5 s, sample by sample in the order a capture delivers them: silence, then sound from 0.5 s.
        std::vector<std::uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
        std::uint32_t noise = 1;
        int frame = 0;
        for (std::int64_t audioAt = 0; audioAt < 1500 * ms; audioAt += 10 * ms) {
            for (; frame * 1000 * ms / fps <= audioAt; ++frame) {
                for (auto& byte : pixels) byte = static_cast<std::uint8_t>((noise = noise * 1664525u + 1013904223u) >> 24);
                const std::int64_t at = kStart + frame * 1000 * ms / fps;
                ASSERT_EQ(writer.appendVideo({kWidth, kHeight, kWidth * 4, pixels.data(), at, nullptr}),
                          AppendResult::appended);
            }
            ASSERT_EQ(writer.appendAudio(0, tone(kStart + audioAt, 480, audioAt >= 500 * ms ? 0.5f : 0.0f)),
                      AppendResult::appended);
        }
        finish(writer);
        ASSERT_EQ(writer.status(), MovieWriterStatus::completed) << (writer.error() ? writer.error()->describe() : "");

        const auto info = probe(path);
        const std::string rate = std::to_string(fps) + "/1";
        EXPECT_EQ(info["streams"][0]["avg_frame_rate"], rate);
        EXPECT_EQ(info["streams"][0]["r_frame_rate"], rate);
        expectFrameGrid(videoPackets(path), fps);
        const auto audio = decodeAudio(path, 0);
        size_t onset = 0;
        while (onset < audio.size() && std::abs(audio[onset]) < 0.25f) ++onset;
        EXPECT_NEAR(double(onset) / 48000, 0.5 + double(halfFrame) / 1e9, 0.002)
            << "the sound left its place on the picture's clock";
    }
}

// Nothing written when writing never started; a folder that is not there fails at once.
TEST(MovieWriter, RefusesBadFoldersAndLeavesNothingWhenCancelled) {
    TemporaryFolder folder;
    EXPECT_THROW(MovieWriter({.path = folder.file("missing/out.mp4"), .width = 64, .height = 48}), Error);
    EXPECT_THROW(MovieWriter({.path = folder.file("odd.mp4"), .width = 63, .height = 48}), Error);
    {
        MovieWriter writer({.path = folder.file("never.mp4"), .width = 64, .height = 48, .videoBitRate = 100000});
        writer.cancelWriting();
        EXPECT_EQ(writer.status(), MovieWriterStatus::cancelled);
    }
    EXPECT_FALSE(std::filesystem::exists(folder.file("never.mp4")));
}

// Two writers for one path never write over each other's movie. A file at the path when they
// begin is held by the first, so a second fails at once; on a new path nothing is there until a
// movie plays, and each then gets a name of its own: the first the path, the next the first free
// name after it, said to be given for a taken one. A movie that got no picture is never reported
// finished, and leaves no file.
TEST(MovieWriter, OneWriterPerFileAndNoMovieWithoutPictures) {
    TemporaryFolder folder;
    const std::string path = folder.file("shared.mp4");
    writeFileAtomically(path, "an older take");
    const MovieWriterSettings settings{.path = path, .width = 64, .height = 48, .frameRate = 10, .videoBitRate = 200000,
                                       .whenFull = QueueFullPolicy::wait};
    std::vector<std::vector<std::uint8_t>> pictures(10);
    const auto record = [&](MovieWriter& writer) {
        for (int i = 0; i < 10; ++i)
            writer.appendVideo(grey(pictures[static_cast<size_t>(i)], 64, 48, kStart + i * 100'000'000LL));
        finish(writer);
        EXPECT_EQ(writer.status(), MovieWriterStatus::completed);
        return writer.location().path;
    };
    MovieWriter first(settings);
    ASSERT_TRUE(first.startWriting());
    first.startSession(kStart);
    MovieWriter second(settings);
    EXPECT_FALSE(second.startWriting());
    ASSERT_TRUE(second.error());
    EXPECT_EQ(second.error()->message(), "Another recording is already writing to this file.");
    EXPECT_EQ(readFile(path), "an older take");  // until the new movie plays
    EXPECT_EQ(record(first), path);
    EXPECT_EQ(probe(path)["streams"][0]["codec_type"], "video");

    const std::string fresh = folder.file("fresh.mp4");
    MovieWriterSettings freshSettings = settings;
    freshSettings.path = fresh;
    MovieWriter one(freshSettings), two(freshSettings);
    ASSERT_TRUE(one.startWriting());
    ASSERT_TRUE(two.startWriting());
    one.startSession(kStart);
    two.startSession(kStart);
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_EQ(record(one), fresh);
    EXPECT_EQ(record(two), folder.file("fresh-2.mp4"));
    // The second was given the free name for a taken one, and says so: nothing was moved or deleted.
    EXPECT_FALSE(one.location().nameTaken);
    EXPECT_TRUE(two.location().nameTaken);
    EXPECT_FALSE(two.location().restored);
    for (const std::string& movie : {fresh, folder.file("fresh-2.mp4")})
        EXPECT_EQ(probe(movie)["streams"][0]["codec_type"], "video") << movie;

    MovieWriter empty({.path = folder.file("empty.mp4"), .width = 64, .height = 48, .videoBitRate = 200000});
    ASSERT_TRUE(empty.startWriting());
    finish(empty);
    EXPECT_EQ(empty.status(), MovieWriterStatus::failed);
    EXPECT_FALSE(std::filesystem::exists(folder.file("empty.mp4")));
}

// A live recording follows its file when its folder is renamed or deleted (or the
// file alone) while it is written: it is finished where the file went, or, with no
// name left, brought back into its folder (made again) under its name or the next
// free one; whatever else is at those names stays untouched.
TEST(MovieWriter, ALiveRecordingIsFinishedWhereItsFileWent) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        // Disturbs `folder` (holding take.mp4); returns where the movie should be finished.
        std::function<fs::path(const fs::path& folder)> disturb;
    };
    const Case cases[] = {
        {"folder renamed",
         [](const fs::path& folder) {
             fs::rename(folder, folder.parent_path() / "renamed");
             return folder.parent_path() / "renamed/take.mp4";
         }},
        {"file renamed", [](const fs::path& folder) {
             fs::rename(folder / "take.mp4", folder / "kept.mp4");
             return folder / "kept.mp4";
         }},
        {"folder deleted",
         [](const fs::path& folder) {
             fs::remove_all(folder);
             return folder / "take.mp4";
         }},
        {"file deleted, another at its name", [](const fs::path& folder) {
             fs::remove(folder / "take.mp4");
             writeFileAtomically(folder / "take.mp4", "someone else's");
             return folder / "take-2.mp4";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder root;
        ASSERT_FALSE(root.path.empty());
        const fs::path folder = fs::path(root.path) / "recordings";
        fs::create_directories(folder);
        MovieWriter writer({.path = (folder / "take.mp4").string(), .width = 64, .height = 48, .frameRate = 10,
                            .videoBitRate = 200000, .audioTrackCount = 1, .whenFull = QueueFullPolicy::wait});
        ASSERT_TRUE(writer.startWriting());
        writer.startSession(kStart);
        std::vector<std::vector<std::uint8_t>> pictures(30);
        const auto append = [&](int from, int to) {  // pictures and sound of [from, to) tenths of a second
            for (int i = from; i < to; ++i) {
                writer.appendVideo(grey(pictures[static_cast<size_t>(i)], 64, 48, kStart + i * 100'000'000LL));
                for (int k = 0; k < 10; ++k)
                    writer.appendAudio(0, tone(kStart + i * 100'000'000LL + k * 10'000'000LL, 480, 0.5f));
            }
        };
        // Enough for the encoder, which holds about ten pictures, to give half a second of them.
        append(0, 20);
        // Named once it plays: after its first fragment.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::is_regular_file(folder / "take.mp4") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fs::is_regular_file(folder / "take.mp4"));
        ASSERT_EQ(folder.parent_path(), fs::path(root.path));    // what is moved or removed is the test's own
        const fs::path expected = c.disturb(folder);
        append(20, 30);
        finish(writer);

        EXPECT_EQ(writer.status(), MovieWriterStatus::completed) << (writer.error() ? writer.error()->describe() : "");
        EXPECT_EQ(writer.location().path, expected.string());
        EXPECT_EQ(writer.location().restored, std::string(c.name).find("deleted") != std::string::npos);
        EXPECT_FALSE(writer.location().nameTaken);  // it had its name, and lost it
        ASSERT_TRUE(fs::is_regular_file(expected));
        const auto info = probe(expected.string());
        ASSERT_EQ(info["streams"].size(), 2u);
        EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 3.0, 0.15);  // nothing lost
        if (expected.filename() == "take-2.mp4") {
            EXPECT_EQ(readFile((folder / "take.mp4").string()), "someone else's");
        }
    }
}

// A live recording whose folder was deleted, and whose file system then filled up, fails with
// that; what it wrote is still kept, in the first spare folder with room for it, which says why.
TEST(MovieWriter, ALiveRecordingWithoutNameOrRoomKeepsWhatItWrote) {
    namespace fs = std::filesystem;
    if (!brimlark::testing::enterPrivateMountNamespace()) GTEST_SKIP() << "cannot make private mounts here";
    const TemporaryFolder temporary;
    const fs::path root = temporary.path;
    const brimlark::testing::SmallFileSystem small(root, root / "small", 1 << 20);
    ASSERT_TRUE(small.mounted());
    const fs::path folder = root / "small/recordings";
    fs::create_directories(folder);
    MovieWriter writer({.path = (folder / "take.mp4").string(), .width = 64, .height = 48, .frameRate = 10,
                        .videoBitRate = 200000, .audioTrackCount = 1, .whenFull = QueueFullPolicy::wait,
                        .spareFolders = {root / "spare"}});
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(kStart);
    std::vector<std::vector<std::uint8_t>> pictures(80);
    const auto append = [&](int from, int to) {  // pictures and sound of [from, to) tenths of a second
        for (int i = from; i < to; ++i) {
            // Noise, so that every fragment takes room.
            VideoFrame frame = grey(pictures[static_cast<size_t>(i)], 64, 48, kStart + i * 100'000'000LL);
            std::uint32_t state = static_cast<std::uint32_t>(i) + 1;
            for (std::uint8_t& byte : pictures[static_cast<size_t>(i)]) byte = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
            writer.appendVideo(frame);
            for (int k = 0; k < 10; ++k)
                writer.appendAudio(0, tone(kStart + i * 100'000'000LL + k * 10'000'000LL, 480, 0.5f));
        }
    };
    append(0, 40);
    // Fragments with pictures are in the file once it has grown well past its header.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fs::file_size(folder / "take.mp4") < 8192 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(fs::file_size(folder / "take.mp4"), 8192u);
    fs::remove_all(folder);
    small.fillLeaving(0);
    append(40, 80);
    finish(writer);

    EXPECT_EQ(writer.status(), MovieWriterStatus::failed);
    ASSERT_TRUE(writer.error());
    EXPECT_NE(writer.error()->describe().find("No space left on device"), std::string::npos) << writer.error()->describe();
    const MovieLocation kept = writer.location();
    EXPECT_EQ(kept.path, (root / "spare/take.mp4").string());
    EXPECT_TRUE(kept.restored);
    EXPECT_EQ(kept.whyElsewhere, "There was not enough room in " + folder.string() + ".");
    ASSERT_TRUE(fs::is_regular_file(kept.path));
    const auto info = probe(kept.path);
    ASSERT_FALSE(info["streams"].empty());
    EXPECT_EQ(info["streams"][0]["codec_type"], "video");
    EXPECT_GT(std::stod(info["format"]["duration"].get<std::string>()), 0.5);
}

// Leftovers of a replacement whose process died go; one in progress (locked),
// a recent one and other dot-files stay.
TEST(FileReplacement, LaterRunsRemoveOnlyAbandonedLeftovers) {
    TemporaryFolder folder;
    const auto age = [](const std::string& path) {
        const timespec old[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), old, 0);
    };
    const std::string killed = folder.file(".finishing-0F8FAD5B-D9CB-469F-A165-70867728950E.mp4");
    const std::string mixed = folder.file(".mixed-3B1C2F5E-77A0-4C1D-9E2B-5A6F7C8D9E0F.mp4");
    const std::string recent = folder.file(".finishing-9D2E4A61-0B3C-4F5D-8A7B-1C2D3E4F5A6B.mp4");
    const std::string foreign = folder.file(".take.mp4.finishing-notours");
    const std::string plain = folder.file("take.mp4");
    for (const auto& p : {killed, mixed, recent, foreign, plain}) writeFileAtomically(p, "x");
    for (const auto& p : {killed, mixed, foreign, plain}) age(p);
    FileReplacement live(plain, {.tag = "finishing"});
    age(live.temporaryPath().string());
    EXPECT_EQ(removeAbandonedReplacements(folder.path, {"finishing", "mixed"}), 2);
    for (const auto& p : {killed, mixed}) EXPECT_FALSE(std::filesystem::exists(p)) << p;
    for (const auto& p : {recent, foreign, plain, live.temporaryPath().string()})
        EXPECT_TRUE(std::filesystem::exists(p)) << p;
}

// Frames pushed as fast as the caller can, far faster than the encoder takes
// them: an export (wait) loses none; live capture (drop) loses some but
// accounts for every frame, and the movie holds exactly what the writer encoded.
TEST(MovieWriter, AFullQueueWaitsForExportsAndDropsCountedWhenLive) {
    constexpr int kFrames = 40, kWidth = 640, kHeight = 360;
    std::vector<std::uint8_t> pixels;
    const VideoFrame picture = grey(pixels, kWidth, kHeight, 0);
    for (const QueueFullPolicy policy : {QueueFullPolicy::wait, QueueFullPolicy::drop}) {
        SCOPED_TRACE(policy == QueueFullPolicy::wait ? "wait" : "drop");
        TemporaryFolder folder;
        const std::string path = folder.file("queue.mp4");
        MovieWriter writer({.path = path, .width = kWidth, .height = kHeight, .frameRate = 30, .videoBitRate = 500000,
                            .videoQueueDepth = 1, .whenFull = policy});
        ASSERT_TRUE(writer.startWriting());
        writer.startSession(kStart);
        std::int64_t appended = 0, dropped = 0;
        for (int i = 0; i < kFrames; ++i) {
            VideoFrame frame = picture;
            frame.ptsNanoseconds = kStart + i * 33'333'333LL;
            const AppendResult result = writer.appendVideo(frame);
            ASSERT_NE(result, AppendResult::refused);
            (result == AppendResult::appended ? appended : dropped) += 1;
        }
        finish(writer);
        ASSERT_EQ(writer.status(), MovieWriterStatus::completed);
        const auto stats = writer.statistics();
        EXPECT_EQ(stats.videoFramesDropped, dropped);
        if (policy == QueueFullPolicy::wait) {
            EXPECT_EQ(appended, kFrames);
            EXPECT_EQ(stats.videoFramesEncoded, appended);
        } else {
            // A tick missed between two frames taken shows the earlier picture once more on the
            // frame grid, so a live movie holds at least what was taken; which ticks go missed
            // depends on how fast the encoder happens to be.
            EXPECT_GE(stats.videoFramesEncoded, appended);
        }
        EXPECT_EQ(std::stoll(probe(path)["streams"][0]["nb_frames"].get<std::string>()), stats.videoFramesEncoded);
    }
}

// A picture of another size (a resized window) keeps its shape: scaled to fit, centred on black.
TEST(MovieWriter, FitsPicturesOfAnotherSizeKeepingTheirShape) {
    TemporaryFolder folder;
    const std::string path = folder.file("fit.mp4");
    MovieWriter writer({.path = path, .width = 64, .height = 48, .frameRate = 10, .videoBitRate = 200000,
                        .whenFull = QueueFullPolicy::wait});
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(kStart);
    std::vector<std::vector<std::uint8_t>> pictures(10);
    for (int i = 0; i < 10; ++i)  // half as wide as the movie, twice as tall
        ASSERT_EQ(writer.appendVideo(grey(pictures[static_cast<size_t>(i)], 32, 96, kStart + i * 100'000'000LL)),
                  AppendResult::appended);
    finish(writer);
    ASSERT_EQ(writer.status(), MovieWriterStatus::completed);
    const auto luma = lastFrameLuma(path, 64, 48);
    ASSERT_EQ(luma.size(), 64u * 48u);
    const auto at = [&](int x, int y) { return static_cast<int>(luma[static_cast<size_t>(y) * 64 + static_cast<size_t>(x)]); };
    EXPECT_NEAR(at(32, 24), 128, 12);  // the picture, 24 pixels wide in the middle
    EXPECT_LT(at(4, 24), 12);          // black on either side
    EXPECT_LT(at(60, 24), 12);
}

// On the frame grid a few missed ticks repeat the previous picture, so the movie
// keeps its rate; a long gap (the recorder stopped, the machine suspended) is held
// by the previous picture without encoding it again for every slot, which left
// the encoder seconds behind the capture. Either way the movie shows, at every
// moment, the last picture taken by then.
TEST(MovieWriter, OnTheGridShortGapsRepeatThePictureAndLongOnesHoldIt) {
    constexpr int kFps = 10;
    constexpr std::int64_t kTick = 1'000'000'000LL / kFps;
    TemporaryFolder folder;
    const std::string path = folder.file("gaps.mp4");
    MovieWriter writer({.path = path, .width = 64, .height = 48, .frameRate = kFps, .videoBitRate = 200000,
                        .whenFull = QueueFullPolicy::wait});
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(kStart);
    // Slots 0–4, a gap of three ticks, 8–12, a gap of five seconds, 63–67; each its own grey.
    std::vector<int> slots;
    for (const auto& [first, last] : {std::pair{0, 4}, std::pair{8, 12}, std::pair{63, 67}})
        for (int slot = first; slot <= last; ++slot) slots.push_back(slot);
    const auto greyOf = [](int slot) { return 40 + 3 * slot; };
    std::vector<std::vector<std::uint8_t>> pictures(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        VideoFrame frame = grey(pictures[i], 64, 48, kStart + slots[i] * kTick);
        std::fill(pictures[i].begin(), pictures[i].end(), static_cast<std::uint8_t>(greyOf(slots[i])));
        ASSERT_EQ(writer.appendVideo(frame), AppendResult::appended);
    }
    finish(writer);
    ASSERT_EQ(writer.status(), MovieWriterStatus::completed) << (writer.error() ? writer.error()->describe() : "");

    // The three slots of the short gap, and one picture for the long one.
    EXPECT_EQ(writer.statistics().videoFramesEncoded, static_cast<std::int64_t>(slots.size()) + 3 + 1);
    EXPECT_NEAR(std::stod(probe(path)["streams"][0]["duration"].get<std::string>()), 6.8, 0.01);
    const auto frames = frameBrightness(path);
    ASSERT_FALSE(frames.empty());
    for (const auto& [time, luma] : frames) {
        const int shown = *std::prev(std::upper_bound(slots.begin(), slots.end(), static_cast<int>(std::lround(time * kFps))));
        EXPECT_NEAR(luma, 16 + greyOf(shown) * 219.0 / 255, 1.2) << "at " << time << " s, not the picture of slot " << shown;
    }
}

// Live, a video stage that fell behind the capture (a busy machine's encoder) catches up by
// holding: the pictures it takes late (stamped a second before the writer gets them) are not
// repeated into every slot they missed, which cost as much as new pictures and kept the file
// seconds behind the screen, and those queued behind a newer one are passed over and counted.
// The movie still shows, at every moment, a picture taken by then, and lasts to the last one.
TEST(MovieWriter, ALiveStageBehindTheCaptureHoldsItsGapsInsteadOfRepeatingThem) {
    constexpr int kFps = 10;
    constexpr std::int64_t kTick = 1'000'000'000LL / kFps;
    TemporaryFolder folder;
    const std::string path = folder.file("late.mp4");
    MovieWriter writer({.path = path, .width = 64, .height = 48, .frameRate = kFps, .videoBitRate = 200000,
                        .whenFull = QueueFullPolicy::drop});
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(kStart);
    const auto greyOf = [](int slot) { return 40 + 8 * slot; };
    const std::vector<int> slots{0, 5, 8, 10};
    std::vector<std::vector<std::uint8_t>> pictures(slots.size());
    const auto append = [&](size_t i) {
        VideoFrame frame = grey(pictures[i], 64, 48, kStart + slots[i] * kTick);
        std::fill(pictures[i].begin(), pictures[i].end(), static_cast<std::uint8_t>(greyOf(slots[i])));
        ASSERT_EQ(writer.appendVideo(frame), AppendResult::appended);
    };
    append(0);  // on time
    // Two seconds on, the pictures of 0.5–1.0 s come, all at once.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (size_t i = 1; i < slots.size(); ++i) append(i);
    finish(writer);
    ASSERT_EQ(writer.status(), MovieWriterStatus::completed) << (writer.error() ? writer.error()->describe() : "");

    // Each late picture taken costs at most itself and the held one before it (repeating slot 0
    // into slots 1–4 alone would be four more).
    const auto stats = writer.statistics();
    const std::int64_t taken = static_cast<std::int64_t>(slots.size()) - stats.videoFramesDropped;
    EXPECT_GE(taken, 2);  // the first, and the newest
    EXPECT_LE(stats.videoFramesEncoded, 1 + 2 * (taken - 1));
    EXPECT_NEAR(std::stod(probe(path)["streams"][0]["duration"].get<std::string>()), 1.1, 0.01);
    const auto frames = frameBrightness(path);
    ASSERT_FALSE(frames.empty());
    for (const auto& [time, luma] : frames) {
        const auto shown = std::find_if(slots.begin(), slots.end(), [&](int slot) {
            return std::abs(luma - (16 + greyOf(slot) * 219.0 / 255)) <= 1.2;
        });
        ASSERT_NE(shown, slots.end()) << "at " << time << " s, a picture nobody took";
        EXPECT_LE(*shown, std::lround(time * kFps)) << "at " << time << " s, the picture of a later slot";
    }
    EXPECT_NEAR(frames.back().second, 16 + greyOf(10) * 219.0 / 255, 1.2) << "the newest picture is not the last";
}

// A live recorder that was stopped (a suspended session) gets the sound the server
// kept for it meanwhile all at once, far faster than it is encoded: none of it may
// be dropped, or the sound of the gap has holes.
TEST(MovieWriter, LiveSoundThatComesAllAtOnceAfterAStopIsKeptWhole) {
    TemporaryFolder folder;
    const std::string path = folder.file("backlog.mp4");
    MovieWriter writer({.path = path, .width = 64, .height = 48, .frameRate = 10, .videoBitRate = 200000,
                        .audioTrackCount = 1, .whenFull = QueueFullPolicy::drop});
    ASSERT_TRUE(writer.startWriting());
    writer.startSession(kStart);
    std::vector<std::vector<std::uint8_t>> pictures(2);
    ASSERT_EQ(writer.appendVideo(grey(pictures[0], 64, 48, kStart)), AppendResult::appended);
    constexpr int kBuffers = 1000;  // 10 s: about what PulseAudio keeps for a stopped client
    for (int i = 0; i < kBuffers; ++i)
        ASSERT_EQ(writer.appendAudio(0, tone(kStart + i * 10'000'000LL, 480, 0.5f)), AppendResult::appended)
            << "buffer " << i << " dropped";
    ASSERT_EQ(writer.appendVideo(grey(pictures[1], 64, 48, kStart + kBuffers * 10'000'000LL)), AppendResult::appended);
    finish(writer);
    ASSERT_EQ(writer.status(), MovieWriterStatus::completed) << (writer.error() ? writer.error()->describe() : "");
    EXPECT_EQ(writer.statistics().audioBuffersDropped[0], 0);
    const auto audio = decodeAudio(path, 0);
    ASSERT_GE(audio.size(), 480u * kBuffers);
    for (size_t at = 960; at + 480 <= 480u * kBuffers - 960; at += 480)
        ASSERT_GT(rms(audio, at, at + 480), 0.3) << "hole at " << double(at) / 48000 << " s";
}

// A recording stopped after its last picture came (the capture had to drop the
// frames after it): the picture is held to the stop, and the sound track ends with
// it; a picture taken and sound laid out after the stop are left out. A stop within
// the last picture's own frame changes nothing.
TEST(MovieWriter, TheLastPictureIsHeldToTheSessionsEndAndTheSoundEndsThere) {
    constexpr int kFps = 10;
    constexpr std::int64_t kTick = 1'000'000'000LL / kFps;
    const struct {
        std::int64_t endAt;  // after the session start
        double seconds;      // the movie's picture
        std::int64_t pictures;
    } cases[] = {
        // To the next grid point at or after the end: the held picture once more, shown from
        // the last one on, and once in the last slot.
        {2 * 1'000'000'000LL + 950'000'000, 3.0, 12},
        {950'000'000, 1.0, 10},
    };
    for (const auto& c : cases) {
        TemporaryFolder folder;
        const std::string path = folder.file("held.mp4");
        MovieWriter writer({.path = path, .width = 64, .height = 48, .frameRate = kFps, .videoBitRate = 200000,
                            .audioTrackCount = 1, .whenFull = QueueFullPolicy::wait});
        ASSERT_TRUE(writer.startWriting());
        writer.startSession(kStart);
        std::vector<std::vector<std::uint8_t>> pictures(11);
        const auto appendPicture = [&](int slot, int index) {
            VideoFrame frame = grey(pictures[static_cast<size_t>(index)], 64, 48, kStart + slot * kTick);
            std::fill(pictures[static_cast<size_t>(index)].begin(), pictures[static_cast<size_t>(index)].end(),
                      static_cast<std::uint8_t>(40 + 20 * index));
            ASSERT_EQ(writer.appendVideo(frame), AppendResult::appended);
        };
        for (int slot = 0; slot < 10; ++slot) appendPicture(slot, slot);
        // The stop is said before what the sources still deliver: a picture after it and 4 s of sound.
        writer.endSession(kStart + c.endAt);
        appendPicture(35, 10);
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(writer.appendAudio(0, tone(kStart + i * kTick, 4800, 0.5f)), AppendResult::appended);
        finish(writer);
        ASSERT_EQ(writer.status(), MovieWriterStatus::completed) << (writer.error() ? writer.error()->describe() : "");

        EXPECT_EQ(writer.statistics().videoFramesEncoded, c.pictures) << c.seconds;
        const auto streams = probe(path)["streams"];
        EXPECT_NEAR(std::stod(streams[0]["duration"].get<std::string>()), c.seconds, 0.001);
        EXPECT_NEAR(std::stod(streams[1]["duration"].get<std::string>()), c.seconds, 1024.0 / 48000);
        const auto frames = frameBrightness(path);
        ASSERT_FALSE(frames.empty());
        EXPECT_NEAR(frames.back().second, 16 + (40 + 20 * 9) * 219.0 / 255, 1.2) << "not the last picture, held";
    }
}

namespace {
// The resident memory now, and the most it reached since `resetPeakMemory` (kB).
long residentKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}
bool resetPeakMemory() { return bool(std::ofstream("/proc/self/clear_refs") << "5"); }
} // namespace

// A source that comes back after minutes (a recorder stopped far longer than the
// server keeps its sound) leaves a gap of silence that is laid out a second at a
// time as it is encoded: the recorder's memory does not grow with the gap (five
// minutes of stereo float are 115 MB), and the sound after it is in its place.
TEST(MovieWriter, ALongGapInTheSoundCostsNoMemory) {
    TemporaryFolder folder;
    const std::string path = folder.file("gap.mp4");
    ASSERT_TRUE(resetPeakMemory()) << "the peak memory cannot be reset here";
    const long before = residentKilobytes("VmRSS:");
    constexpr std::int64_t kGap = 300'000'000'000LL;  // 5 min
    {
        MovieWriter writer({.path = path, .width = 64, .height = 48, .frameRate = 10, .videoBitRate = 200000,
                            .audioTrackCount = 1, .whenFull = QueueFullPolicy::wait});
        ASSERT_TRUE(writer.startWriting());
        writer.startSession(kStart);
        std::vector<std::vector<std::uint8_t>> pictures(2);
        ASSERT_EQ(writer.appendVideo(grey(pictures[0], 64, 48, kStart)), AppendResult::appended);
        for (std::int64_t i = 0; i < 100; ++i) {  // 0.5 s of sound, then 0.5 s more after the gap
            const std::int64_t at = kStart + (i < 50 ? i : i - 50) * 10'000'000LL + (i < 50 ? 0 : kGap);
            ASSERT_EQ(writer.appendAudio(0, tone(at, 480, 0.5f)), AppendResult::appended);
        }
        ASSERT_EQ(writer.appendVideo(grey(pictures[1], 64, 48, kStart + kGap + 500'000'000LL)), AppendResult::appended);
        finish(writer);
        ASSERT_EQ(writer.status(), MovieWriterStatus::completed) << (writer.error() ? writer.error()->describe() : "");
    }
    EXPECT_LT(residentKilobytes("VmHWM:") - before, 50'000) << "kB more at the peak than before";
    const auto audio = decodeAudio(path, 0);
    const auto at = [](double seconds) { return static_cast<size_t>(seconds * 48000); };
    ASSERT_GT(audio.size(), at(300.5));
    EXPECT_GT(rms(audio, at(0.05), at(0.45)), 0.3);
    EXPECT_LT(rms(audio, at(1), at(299.5)), 0.01);
    EXPECT_GT(rms(audio, at(300.05), at(300.4)), 0.3) << "the sound after the gap is not in its place";
}
