// A real recording ("brimlark-dev record" with the recorder helper) whose recordings
// folder is renamed or deleted while it records, on a home folder of the test's own:
// the movie is finished where its file is, whole (every second, one mixed sound
// track), in the index, and every path the run names exists. And one whose folder is
// on a file system that holds no modes. And recordings whose helper never finished its
// movie (killed, or stopped by a full disk): kept with the voice and the system sound in one
// track.
#include "app/capture/CaptureManager.h"
#include "app/capture/RecordingFileValidation.h"
#include "platform/media/MovieProbe.h"
#include "app/core/CaptureIndexStore.h"
#include "platform/system/Process.h"
#include "support/FatFileSystem.h"
#include "support/HeardTone.h"
#include "support/PrivateMounts.h"
#include "support/SoundServerFixtures.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <thread>

namespace brimlark::testing {
namespace {

namespace fs = std::filesystem;

constexpr double kRecordingSeconds = 6;

// Whether `path` lies strictly inside `home`, itself a real folder (never "" or "/").
bool insideOwnHome(const fs::path& path, const fs::path& home) {
    if (home.empty() || home == home.root_path() || !fs::is_directory(home)) return false;
    const fs::path relative = path.lexically_normal().lexically_relative(home.lexically_normal());
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

// Every absolute path under `home` that the text names: words starting with it, less
// the sentence's punctuation after them.
std::vector<fs::path> pathsNamedIn(const std::string& text, const fs::path& home) {
    std::vector<fs::path> paths;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        if (!word.starts_with(home.string())) continue;
        while (!word.empty() && std::string_view(".,:;)").find(word.back()) != std::string_view::npos) word.pop_back();
        paths.emplace_back(word);
    }
    return paths;
}

// "brimlark-dev record" with the microphone and system audio, on a home folder of the
// test's own, running from the moment this is made.
class DevRecording {
public:
    // The temporary folder is the home's "tmp", so a copy kept there goes with the home.
    DevRecording(const fs::path& home, int seconds) : home_(home) {
        const char* dev = std::getenv("BRIMLARK_DEV");
        if (!dev) throw std::runtime_error("BRIMLARK_DEV is not set");
        fs::create_directories(home / "tmp");
        run_ = std::async(std::launch::async, [dev, home, seconds] {
            return platform::runProcess(
                dev, {"record", "--seconds", std::to_string(seconds), "--microphone", "--system-audio"},
                {.timeout = std::chrono::minutes(3),
                 .workingDirectory = BRIMLARK_SOURCE_DIR,
                 .environment = {{"HOME", home.string()},
                                 {"TMPDIR", (home / "tmp").string()},
                                 {"XDG_DATA_HOME", (home / "data").string()},
                                 {"XDG_CONFIG_HOME", (home / "config").string()},
                                 {"XDG_PICTURES_DIR", (home / "Pictures").string()}}});
        });
    }

    fs::path folder() const { return home_ / "Pictures/Brimlark/recordings"; }
    // The movie being written, once it holds more than `bytes`; none when the run ends first.
    std::optional<fs::path> movieOnceBeyond(std::uintmax_t bytes) {
        std::optional<fs::path> movie;
        const auto found = [&] {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(folder(), ec))
                if (entry.path().extension() == ".mp4" && entry.file_size(ec) > bytes && !ec) movie = entry.path();
            return movie || run_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        };
        waitFor(found, std::chrono::seconds(60));
        return movie;
    }
    platform::ProcessResult result() {
        platform::ProcessResult result = run_.get();
        lasted_ = std::chrono::steady_clock::now() - launched_;
        return result;
    }
    // From the launch to the end of the run, once result() has returned: no movie it made can be
    // longer, however late a loaded machine let the stop come.
    double lastedSeconds() const { return lasted_.count(); }
    bool running() const { return run_.wait_for(std::chrono::seconds(0)) != std::future_status::ready; }

    // The recorder helper writing into the recordings folder, once its movie file is open (with a
    // name or without one yet); none when the run ends first.
    std::optional<pid_t> helperOnceWriting() {
        std::optional<pid_t> helper;
        const std::string inFolder = folder().string() + "/";
        const auto found = [&] {
            std::error_code ec;
            for (const auto& process : fs::directory_iterator("/proc", ec)) {
                const std::string name = process.path().filename().string();
                if (name.find_first_not_of("0123456789") != std::string::npos) continue;
                std::ifstream cmdline(process.path() / "cmdline");
                std::string arguments((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
                // An argument (they end with a NUL each) that names a file in the folder: its --output.
                if (arguments.find(std::string(1, '\0') + inFolder) == std::string::npos) continue;
                for (const auto& fd : fs::directory_iterator(process.path() / "fd", ec))
                    if (fs::read_symlink(fd.path(), ec).string().starts_with(inFolder)) helper = std::stoi(name);
            }
            return helper || !running();
        };
        waitFor(found, std::chrono::seconds(60));
        return helper;
    }

private:
    fs::path home_;
    std::chrono::steady_clock::time_point launched_ = std::chrono::steady_clock::now();
    std::chrono::duration<double> lasted_{0};
    std::future<platform::ProcessResult> run_;
};

// Whether `movie` is a movie with pictures to show: ffprobe reads it and counts a picture.
bool playsPictures(const fs::path& movie) {
    try {
        const std::string pictures = runFfprobe(movie, {"-select_streams", "v", "-count_packets", "-show_entries",
                                                        "stream=nb_read_packets", "-of", "csv=p=0"});
        return !pictures.empty() && std::stoi(pictures) > 0;
    } catch (const std::exception&) {
        return false;
    }
}

// The output's "Key: value" lines.
std::map<std::string, std::string> outputLines(const std::string& output) {
    std::map<std::string, std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (const auto colon = line.find(": "); colon != std::string::npos)
            lines[line.substr(0, colon)] = line.substr(colon + 2);
    return lines;
}

// The run saved a whole movie of at least `seconds`, and no longer than the run that made it
// (`runSeconds`), in `expectedFolder`, listed it in the index, said where in a warning, and
// named no path that is not there. Returns the movie.
fs::path expectSavedWhole(const platform::ProcessResult& result, const fs::path& home, const fs::path& expectedFolder,
                          double seconds, double runSeconds) {
    auto lines = outputLines(result.standardOutput);
    const fs::path movie = lines["Movie"].substr(0, lines["Movie"].find(" ("));
    EXPECT_EQ(movie.parent_path(), expectedFolder) << result.standardOutput;
    if (!fs::is_regular_file(movie)) {
        ADD_FAILURE() << "no movie: " << result.standardOutput;
        return movie;
    }
    EXPECT_EQ(fs::path(lines["Cursor"]).parent_path(), movie.parent_path()) << result.standardOutput;
    EXPECT_NE(lines["Warning"].find(movie.string()), std::string::npos) << "says where: " << result.standardOutput;

    // Whole and finished as any recording: every second, the two sources mixed into one track.
    const double duration = std::stod(runFfprobe(movie, {"-show_entries", "format=duration", "-of", "csv=p=0"}));
    // Nothing before the change is lost; the stop may come late on a loaded machine, so the movie
    // is held only to the run's own length.
    EXPECT_GT(duration, seconds - 0.5);
    EXPECT_LT(duration, runSeconds);
    EXPECT_EQ(runFfprobe(movie, {"-select_streams", "a", "-show_entries", "stream=index", "-of", "csv=p=0"}), "1\n");

    const auto index = CaptureIndexStore(home / "data/brimlark").load();
    EXPECT_TRUE(std::any_of(index.begin(), index.end(), [&](const Capture& capture) {
        return capture.path == movie.string() && capture.folder == movie.parent_path().string();
    }));

    // No message names a path that is not there (the tool's own first line names where it began).
    std::string messages = result.standardOutput;
    std::istringstream errors(result.standardError);
    for (std::string line; std::getline(errors, line);)
        if (!line.starts_with("Recording " + home.string())) messages += line + "\n";
    const auto named = pathsNamedIn(messages, home);
    EXPECT_GE(named.size(), 4u) << messages;
    for (const fs::path& path : named) EXPECT_TRUE(fs::exists(path)) << path << " in\n" << messages;
    return movie;
}

TEST(MovedFolderRecording, IsFinishedWhereItsFileIsListedAndNamedThere) {
    struct Case {
        const char* name;
        // Renames or deletes the recordings folder; returns the folder the movie should end in.
        std::function<fs::path(const fs::path& folder)> disturb;
    };
    const Case cases[] = {
        {"folder renamed",
         [](const fs::path& folder) {
             const fs::path renamed = folder.parent_path() / "recordings-renamed";
             fs::rename(folder, renamed);
             return renamed;
         }},
        {"folder deleted",
         [](const fs::path& folder) {
             fs::remove_all(folder);
             return folder;  // made again
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TemporaryFolder home("moved-folder");
        DevRecording recording(home.path(), int(kRecordingSeconds));
        // Frames are being written once the fragmented movie has grown past its header.
        ASSERT_TRUE(recording.movieOnceBeyond(4096)) << recording.result().standardError;
        std::this_thread::sleep_for(std::chrono::seconds(3));  // three seconds recorded before the change
        const fs::path folder = recording.folder();
        ASSERT_TRUE(fs::is_directory(folder));
        ASSERT_TRUE(insideOwnHome(folder, home.path())) << folder;
        const fs::path expectedFolder = c.disturb(folder);
        const platform::ProcessResult result = recording.result();
        ASSERT_EQ(result.status(), 0) << result.standardOutput << result.standardError;
        expectSavedWhole(result, home.path(), expectedFolder, kRecordingSeconds, recording.lastedSeconds());
    }
}

// The recordings folder on a small file system of its own is deleted, and that file system
// is then filled to less than the recording needs: the recording, still open, is copied into
// the data folder, and the warning says where and why.
TEST(MovedFolderRecording, IsKeptInTheDataFolderWhenItsOwnHasNoRoomForIt) {
    if (!enterPrivateMountNamespace()) GTEST_SKIP() << "cannot make private mounts here";
    constexpr int kSeconds = 20;
    const TemporaryFolder home("no-room");
    const SmallFileSystem pictures(home.path(), home / "Pictures/Brimlark", 4 << 20);
    ASSERT_TRUE(pictures.mounted());
    DevRecording recording(home.path(), kSeconds);
    ASSERT_TRUE(recording.movieOnceBeyond(4096)) << recording.result().standardError;
    // Most of the recording is written before the change, so what follows, however late the stop
    // comes on a loaded machine, fits in the room left while the whole would not.
    std::this_thread::sleep_for(std::chrono::seconds(14));
    const fs::path folder = recording.folder();
    ASSERT_TRUE(insideOwnHome(folder, home.path())) << folder;
    std::uintmax_t written = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".mp4") written = entry.file_size();
    ASSERT_GT(written, 0u);
    fs::remove_all(folder);
    pictures.fillLeaving(written);

    const platform::ProcessResult result = recording.result();
    ASSERT_EQ(result.status(), 0) << result.standardOutput << result.standardError;
    expectSavedWhole(result, home.path(), home / "data/brimlark/recordings", kSeconds, recording.lastedSeconds());
    EXPECT_NE(outputLines(result.standardOutput)["Warning"].find("There was not enough room in " + folder.string() + "."),
              std::string::npos)
        << result.standardOutput;
}

// The recordings folder is moved onto another file system the moment the recording's file shows
// in it. The move copies the file as it is then and deletes the folder: that copy must be a movie
// that plays (what was recorded until then), never a file that looks like the recording and is
// not one, and the whole recording is saved where the folder was.
TEST(MovedFolderRecording, AFolderMovedToAnotherFileSystemTakesOnlyAMovieThatPlays) {
    if (!enterPrivateMountNamespace()) GTEST_SKIP() << "cannot make private mounts here";
    const TemporaryFolder home("moved-away");
    const SmallFileSystem pictures(home.path(), home / "Pictures/Brimlark", 64 << 20);
    const SmallFileSystem elsewhere(home.path(), home / "elsewhere", 64 << 20);
    ASSERT_TRUE(pictures.mounted() && elsewhere.mounted());
    DevRecording recording(home.path(), int(kRecordingSeconds));
    ASSERT_TRUE(recording.movieOnceBeyond(0)) << recording.result().standardError;
    const fs::path folder = recording.folder();
    ASSERT_TRUE(insideOwnHome(folder, home.path())) << folder;
    const platform::ProcessResult moved = platform::runProcess("mv", {folder.string(), (home / "elsewhere").string()});
    ASSERT_TRUE(moved.succeeded()) << moved.standardError;

    const platform::ProcessResult result = recording.result();
    ASSERT_EQ(result.status(), 0) << result.standardOutput << result.standardError;
    expectSavedWhole(result, home.path(), folder, kRecordingSeconds, recording.lastedSeconds());
    for (const auto& entry : fs::directory_iterator(home / "elsewhere/recordings")) {
        if (entry.path().extension() != ".mp4") continue;
        EXPECT_TRUE(playsPictures(entry.path())) << entry.path() << ", " << entry.file_size() << " bytes";
    }
}


// ---- a helper that never finished its movie ---------------------------------------------

// The system sound played into the test's sink while it records; the microphone is the test
// environment's 440 Hz sine source.
constexpr double kSystemTone = 1000, kVoiceTone = 440;
// Their levels in a channel: ffmpeg's sine at 1/8 of full scale, spread over two channels (each at
// 1/√2 of it); the sound server's sine source at half of full scale.
const double kSystemLevel = 0.125 / std::sqrt(2.0), kVoiceLevel = 0.5;

// Every sound track of `movie`, its first channel at 48 kHz, in the file's order.
std::vector<std::vector<float>> soundTracks(const fs::path& movie) {
    const std::string indices =
        runFfprobe(movie, {"-select_streams", "a", "-show_entries", "stream=index", "-of", "csv=p=0"});
    const auto count = std::count(indices.begin(), indices.end(), '\n');
    std::vector<std::vector<float>> tracks;
    for (long track = 0; track < count; ++track) {
        const platform::ProcessResult decoded = platform::runProcess(
            "ffmpeg", {"-nostdin", "-v", "error", "-i", movie.string(), "-map", "0:a:" + std::to_string(track), "-af",
                       "pan=mono|c0=c0", "-ar", "48000", "-f", "f32le", "-"},
            {.timeout = std::chrono::minutes(1)});
        std::vector<float> samples(decoded.standardOutput.size() / sizeof(float));
        std::memcpy(samples.data(), decoded.standardOutput.data(), samples.size() * sizeof(float));
        tracks.push_back(std::move(samples));
    }
    return tracks;
}

double decibels(double amplitude) { return 20 * std::log10(std::max(amplitude, 1e-9)); }

// What a person hears of the two sources in `movie`: it holds one picture track and one sound
// track with both tones at their sources' levels (within 3 dB), and the sound lasts as long as
// the picture. The voice is measured where this microphone's sound can have come by the kill: it
// hands its sound on every two seconds, so the last two may still have been in the sound server.
void expectBothSourcesInOneTrack(const fs::path& movie, double systemLevel, double voiceLevel) {
    EXPECT_EQ(runFfprobe(movie, {"-select_streams", "v", "-show_entries", "stream=index", "-of", "csv=p=0"}), "0\n");
    const double pictureSeconds = std::stod(
        runFfprobe(movie, {"-select_streams", "v", "-show_entries", "stream=duration", "-of", "csv=p=0"}));
    const std::vector<std::vector<float>> tracks = soundTracks(movie);
    for (size_t i = 0; i < tracks.size(); ++i) {
        const double seconds = double(tracks[i].size()) / 48000;
        const auto level = [&](double frequency, double to) { return decibels(toneAmplitude(tracks[i], frequency, 0.5, to)); };
        std::ostringstream figures;
        figures << "picture " << pictureSeconds << " s, sound track " << i << " of " << tracks.size() << ": "
                << seconds << " s, " << kVoiceTone << " Hz at " << level(kVoiceTone, pictureSeconds - 2.1) << " dB, "
                << kSystemTone << " Hz at " << level(kSystemTone, seconds - 0.1) << " dB";
        ::testing::Test::RecordProperty("track" + std::to_string(i), figures.str());
        std::cout << movie.filename().string() << ": " << figures.str() << "\n";
    }
    ASSERT_EQ(tracks.size(), 1u) << "one sound track, as a finished recording has";
    const std::vector<float>& sound = tracks.front();
    const double soundSeconds = double(sound.size()) / 48000;
    // The system sound comes as it plays: it, and so the mix, lasts to the picture's end (or a
    // little past it, where the picture's last fragment was cut off by the kill).
    EXPECT_GT(soundSeconds, pictureSeconds - 0.3);
    EXPECT_LT(soundSeconds, pictureSeconds + 1);
    ASSERT_GT(pictureSeconds, 3.0);
    EXPECT_NEAR(decibels(toneAmplitude(sound, kVoiceTone, 0.5, pictureSeconds - 2.1)), decibels(voiceLevel), 3) << "the voice";
    EXPECT_NEAR(decibels(toneAmplitude(sound, kSystemTone, 0.5, soundSeconds - 0.1)), decibels(systemLevel), 3)
        << "the system sound";
}

// ---- a full disk -------------------------------------------------------------------------

// Every picture and sound of `movie` decodes without a single error: no torn fragment at its end.
std::string decodingErrors(const fs::path& movie) {
    const platform::ProcessResult decoded =
        platform::runProcess("ffmpeg", {"-nostdin", "-v", "error", "-i", movie.string(), "-f", "null", "-"},
                             {.timeout = std::chrono::minutes(1)});
    return decoded.succeeded() ? decoded.standardError : "ffmpeg failed: " + decoded.standardError;
}

double durationOf(const fs::path& movie) {
    return std::stod(runFfprobe(movie, {"-show_entries", "format=duration", "-of", "csv=p=0"}));
}

// The recordings folder's own disk fills up, to its last byte, while a 12 s recording goes on: the
// next fragment's write fails for certain. The movie is kept up to its last whole fragment, where
// there is room (its folder, made again when deleted; else the data folder; else the temporary
// folder), in the index, and the warning says the disk was full, when the recording stopped and
// where it was saved, and that a copy in the temporary folder must be moved.
TEST(FullDiskRecording, KeepsTheMovieUpToItsLastWholeFragmentWhereThereIsRoomAndSaysSo) {
    if (!enterPrivateMountNamespace()) GTEST_SKIP() << "cannot make private mounts here";
    struct Case {
        const char* name;
        bool deleteFolder;
        bool dataFolderFull;
        const char* keptIn;  // under the home
    };
    const Case cases[] = {
        {"folder kept", false, false, "Pictures/Brimlark/recordings"},
        {"folder deleted", true, false, "data/brimlark/recordings"},
        {"folder deleted, data folder full too", true, true, "tmp"},
    };
    constexpr int kSeconds = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TemporaryFolder home("full-disk");
        const Tone system(home.path().string(), kSystemTone, "brim_null", 300);
        const SmallFileSystem pictures(home.path(), home / "Pictures/Brimlark", 64 << 20);
        ASSERT_TRUE(pictures.mounted());
        std::optional<SmallFileSystem> data;
        if (c.dataFolderFull) {
            data.emplace(home.path(), home / "data/brimlark/recordings", 1 << 20);
            ASSERT_TRUE(data->mounted());
        }
        DevRecording recording(home.path(), kSeconds);
        ASSERT_TRUE(recording.movieOnceBeyond(4096)) << recording.result().standardError;
        std::this_thread::sleep_for(std::chrono::seconds(6));
        const fs::path folder = recording.folder();
        ASSERT_TRUE(insideOwnHome(folder, home.path())) << folder;
        // What was written before the disk filled: the movie up to its last fragment by then.
        double writtenSeconds = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".mp4") writtenSeconds = durationOf(entry.path());
        if (c.deleteFolder) fs::remove_all(folder);
        if (data) data->fillLeaving(0);
        pictures.fillLeaving(0);
        ASSERT_LT(pictures.room(), 4096u);

        const platform::ProcessResult result = recording.result();
        auto lines = outputLines(result.standardOutput);
        const fs::path movie = lines["Movie"].substr(0, lines["Movie"].find(" ("));
        ASSERT_TRUE(fs::is_regular_file(movie)) << result.standardOutput << result.standardError;
        if (c.dataFolderFull)
            EXPECT_EQ(movie.parent_path().parent_path(), home / "tmp") << movie;
        else
            EXPECT_EQ(movie.parent_path(), home / c.keptIn) << movie;
        // Whole to its end, and everything written before the disk filled is there.
        EXPECT_EQ(decodingErrors(movie), "") << movie;
        const double duration = durationOf(movie);
        EXPECT_GE(duration, writtenSeconds - 0.1);
        EXPECT_LT(duration, kSeconds - 1);

        const long long stoppedAt = static_cast<long long>(std::stod(
            runFfprobe(movie, {"-select_streams", "v", "-show_entries", "stream=duration", "-of", "csv=p=0"})));
        char position[16];
        std::snprintf(position, sizeof position, "0:%02lld", stoppedAt);
        const std::string said = "The disk of " + folder.string() + " was full: the recording stopped at " +
                                 position + " and was saved at " + movie.string() + ".";
        EXPECT_NE(result.standardOutput.find(said), std::string::npos) << said << "\n" << result.standardOutput;
        EXPECT_EQ(result.standardOutput.find("emptied when the computer restarts") != std::string::npos,
                  c.dataFolderFull)
            << result.standardOutput;
        const auto index = CaptureIndexStore(home / "data/brimlark").load();
        EXPECT_TRUE(std::any_of(index.begin(), index.end(), [&](const Capture& capture) {
            return capture.path == movie.string();
        })) << "not in the index";

        // The helper stopped itself without its finish: the voice and the system sound are mixed
        // into one track where there is room for the mixed movie beside it. On the full disk
        // itself there is none: the movie keeps its tracks, says why, and what reads its sound
        // takes their live mix, never the system sound alone.
        if (c.deleteFolder) {
            expectBothSourcesInOneTrack(movie, kSystemLevel, kVoiceLevel);
        } else {
            EXPECT_NE(result.standardOutput.find(kSoundNotRecoveredWarning), std::string::npos) << result.standardOutput;
            const platform::MovieFacts facts = platform::probeMovie(movie);
            ASSERT_NE(facts.sound(), nullptr);
            EXPECT_TRUE(facts.sound()->liveMix);
        }
    }
}

// ---- the movie's name --------------------------------------------------------------------

// The helper killed `killAfter` into a recording (counted from its movie's file opening) keeps what it
// recorded up to about a second before; returns the kept movie, named in the dev tool's output.
fs::path keptAfterKill(DevRecording& recording, pid_t helper, std::chrono::milliseconds killAfter,
                       std::chrono::steady_clock::time_point opened) {
    std::this_thread::sleep_for(killAfter - (std::chrono::steady_clock::now() - opened));
    EXPECT_EQ(::kill(helper, SIGKILL), 0);
    const platform::ProcessResult result = recording.result();
    auto lines = outputLines(result.standardOutput);
    const fs::path movie = lines["Movie"].substr(0, lines["Movie"].find(" ("));
    EXPECT_TRUE(fs::is_regular_file(movie)) << result.standardOutput << result.standardError;
    return movie;
}

// The recordings folder is renamed before the movie has its first fragment (and so its name), and
// the helper is then killed: the movie is named in the renamed folder, plays up to about the
// last second, and is saved there.
TEST(UnnamedRecording, IsNamedInItsFolderRenamedBeforeItsFirstFragment) {
    const TemporaryFolder home("renamed-early");
    DevRecording recording(home.path(), 30);
    const std::optional<pid_t> helper = recording.helperOnceWriting();
    const auto opened = std::chrono::steady_clock::now();
    ASSERT_TRUE(helper) << recording.result().standardError;
    const fs::path folder = recording.folder();
    ASSERT_TRUE(insideOwnHome(folder, home.path())) << folder;
    for (const auto& entry : fs::directory_iterator(folder))
        ASSERT_NE(entry.path().extension(), ".mp4") << "named already: " << entry.path();
    const fs::path renamed = folder.parent_path() / "recordings-renamed";
    fs::rename(folder, renamed);

    const fs::path movie = keptAfterKill(recording, *helper, std::chrono::seconds(6), opened);
    EXPECT_EQ(movie.parent_path(), renamed);
    if (fs::is_regular_file(movie)) {
        EXPECT_EQ(decodingErrors(movie), "");
        EXPECT_GT(durationOf(movie), 3.0);
    }
}

// The recordings folder is renamed a moment after the movie has its name, and the helper is then
// killed, so it never says where its movie went: the movie, whole in the renamed folder, is saved
// there, listed, and the person is told where it went, never that it was lost.
TEST(NamedRecording, KilledAfterItsFolderWasRenamedIsSavedWhereTheFolderWent) {
    for (const auto killAfter : {std::chrono::seconds(2), std::chrono::seconds(6)}) {
        SCOPED_TRACE(std::to_string(killAfter.count()) + " s");
        const TemporaryFolder home("renamed-then-killed");
        DevRecording recording(home.path(), 30);
        const std::optional<pid_t> helper = recording.helperOnceWriting();
        const auto opened = std::chrono::steady_clock::now();
        ASSERT_TRUE(helper) << recording.result().standardError;
        const std::optional<fs::path> named = recording.movieOnceBeyond(0);
        ASSERT_TRUE(named) << recording.result().standardError;
        const fs::path folder = recording.folder();
        ASSERT_TRUE(insideOwnHome(folder, home.path())) << folder;
        std::this_thread::sleep_until(opened + std::chrono::milliseconds(200));
        const fs::path renamed = folder.parent_path() / "recordings-renamed";
        fs::rename(folder, renamed);

        std::this_thread::sleep_until(opened + killAfter);
        ASSERT_EQ(::kill(*helper, SIGKILL), 0);
        const platform::ProcessResult result = recording.result();
        const std::string said = result.standardOutput + result.standardError;
        auto lines = outputLines(result.standardOutput);
        const fs::path movie = lines["Movie"].substr(0, lines["Movie"].find(" ("));
        EXPECT_EQ(movie, renamed / named->filename()) << said;
        ASSERT_TRUE(fs::is_regular_file(movie)) << said;
        EXPECT_EQ(decodingErrors(movie), "");
        EXPECT_TRUE(playsPictures(movie));
        EXPECT_NE(said.find(kRecordingFolderMovedWarning + movie.string()), std::string::npos) << said;
        for (const char* wrong : {"not saved", "could not be saved", "Recording Failed"})
            EXPECT_EQ(said.find(wrong), std::string::npos) << said;
        const auto index = CaptureIndexStore(home / "data/brimlark").load();
        EXPECT_TRUE(std::any_of(index.begin(), index.end(), [&](const Capture& capture) {
            return capture.path == movie.string() && capture.folder == renamed.string();
        })) << "not in the index";
    }
}

// ---- a helper killed before it finished its movie -----------------------------------------

// The microphone and the system sound on, the helper killed 4 and 7 s into the recording: the
// movie it left held the system sound, the microphone and their live mix as three tracks, the
// microphone and the mix ending up to two seconds early (this microphone hands its sound on every
// two seconds), and every tool took the first track, the system sound alone. Recovered, it is what
// a finished recording is.
TEST(KilledRecording, KeepsTheVoiceAndTheSystemSoundInOneTrackAsLongAsThePicture) {
    for (const auto killAfter : {std::chrono::seconds(4), std::chrono::seconds(7)}) {
        SCOPED_TRACE(killAfter.count());
        const TemporaryFolder home("killed-voice");
        const Tone system(home.path().string(), kSystemTone, "brim_null", 300);
        DevRecording recording(home.path(), 30);
        const std::optional<pid_t> helper = recording.helperOnceWriting();
        const auto opened = std::chrono::steady_clock::now();
        ASSERT_TRUE(helper) << recording.result().standardError;
        const fs::path movie = keptAfterKill(recording, *helper, killAfter, opened);
        ASSERT_TRUE(fs::is_regular_file(movie));
        expectBothSourcesInOneTrack(movie, kSystemLevel, kVoiceLevel);
        EXPECT_EQ(decodingErrors(movie), "");
    }
}

// The recordings folder on FAT, where every chmod fails: a plain timed recording is saved
// finished and whole as anywhere, with its cursor file and its transcript beside it, and nothing
// says it was interrupted.
TEST(MovedFolderRecording, OnAFileSystemWithoutModesIsSavedWithItsSideFilesAndNoWarning) {
    if (!enterPrivateMountNamespace()) GTEST_SKIP() << "cannot make private mounts here";
    if (!FatFileSystem::possibleHere()) GTEST_SKIP() << "no FUSE here";
    const TemporaryFolder home("no-modes");
    const FatFileSystem pictures(home.path(), home / "Pictures/Brimlark", 256 << 20);
    ASSERT_TRUE(pictures.mounted()) << pictures.why();
    DevRecording recording(home.path(), int(kRecordingSeconds));
    const platform::ProcessResult result = recording.result();
    ASSERT_EQ(result.status(), 0) << result.standardOutput << result.standardError;
    // A busy machine may say that the picture skipped; nothing may say that anything went wrong.
    for (const char* wrong : {kInterruptedRecordingWarning, kCursorNotSavedWarning, "Could not"})
        EXPECT_EQ(result.standardOutput.find(wrong), std::string::npos) << result.standardOutput;

    auto lines = outputLines(result.standardOutput);
    const fs::path movie = lines["Movie"].substr(0, lines["Movie"].find(" ("));
    EXPECT_EQ(movie.parent_path(), recording.folder()) << result.standardOutput;
    ASSERT_TRUE(fs::is_regular_file(movie)) << result.standardOutput;
    const double duration = std::stod(runFfprobe(movie, {"-show_entries", "format=duration", "-of", "csv=p=0"}));
    EXPECT_GT(duration, kRecordingSeconds - 0.5);
    EXPECT_LT(duration, kRecordingSeconds + 2);
    EXPECT_EQ(runFfprobe(movie, {"-select_streams", "a", "-show_entries", "stream=index", "-of", "csv=p=0"}), "1\n")
        << "the microphone and system audio mixed into one track";
    // Finished: the index comes before the pictures, as a normal stop leaves it.
    EXPECT_EQ(runFfprobe(movie, {"-show_entries", "format_tags=major_brand", "-of", "csv=p=0"}), "isom\n");
    for (const char* side : {"Cursor", "Transcript"}) {
        SCOPED_TRACE(side);
        ASSERT_TRUE(lines.contains(side)) << result.standardOutput << result.standardError;
        EXPECT_EQ(fs::path(lines[side]).parent_path(), movie.parent_path());
        EXPECT_TRUE(fs::is_regular_file(lines[side])) << lines[side];
    }
    std::string leftovers;
    for (const auto& entry : fs::directory_iterator(movie.parent_path()))
        if (entry.path().filename().string().starts_with(".")) leftovers += entry.path().filename().string() + " ";
    EXPECT_EQ(leftovers, "") << "temporary files left behind";
}

} // namespace
} // namespace brimlark::testing
