// A real recording ("brimlark-dev record" with the recorder helper) whose recordings
// folder is renamed or deleted while it records, on a home folder of the test's own:
// the movie is finished where its file is, whole (every second, one mixed sound
// track), in the index, and every path the run names exists.
#include "app/core/CaptureIndexStore.h"
#include "platform/system/Process.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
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
    const char* dev = std::getenv("BRIMLARK_DEV");
    ASSERT_TRUE(dev);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TemporaryFolder home("moved-folder");
        const fs::path folder = home / "Pictures/Brimlark/recordings";
        auto run = std::async(std::launch::async, [&] {
            return platform::runProcess(
                dev, {"record", "--seconds", std::to_string(int(kRecordingSeconds)), "--microphone", "--system-audio"},
                {.timeout = std::chrono::minutes(3),
                 .workingDirectory = BRIMLARK_SOURCE_DIR,
                 .environment = {{"HOME", home.path().string()},
                                 {"XDG_DATA_HOME", (home / "data").string()},
                                 {"XDG_CONFIG_HOME", (home / "config").string()},
                                 {"XDG_PICTURES_DIR", (home / "Pictures").string()}}});
        });
        // Frames are being written once the fragmented movie has grown past its header.
        const auto recording = [&] {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(folder, ec))
                if (entry.path().extension() == ".mp4" && entry.file_size(ec) > 4096 && !ec) return true;
            return false;
        };
        ASSERT_TRUE(waitFor(recording, std::chrono::seconds(60))) << run.get().standardError;
        std::this_thread::sleep_for(std::chrono::seconds(3));  // three seconds recorded before the change
        ASSERT_TRUE(fs::is_directory(folder));
        ASSERT_TRUE(insideOwnHome(folder, home.path())) << folder;
        const fs::path expectedFolder = c.disturb(folder);
        const platform::ProcessResult result = run.get();
        ASSERT_EQ(result.status(), 0) << result.standardOutput << result.standardError;

        std::map<std::string, std::string> lines;
        std::istringstream output(result.standardOutput);
        for (std::string line; std::getline(output, line);)
            if (const auto colon = line.find(": "); colon != std::string::npos)
                lines[line.substr(0, colon)] = line.substr(colon + 2);
        const fs::path movie = lines["Movie"].substr(0, lines["Movie"].find(" ("));
        EXPECT_EQ(movie.parent_path(), expectedFolder) << result.standardOutput;
        ASSERT_TRUE(fs::is_regular_file(movie)) << result.standardOutput;
        EXPECT_EQ(fs::path(lines["Cursor"]).parent_path(), movie.parent_path()) << result.standardOutput;
        EXPECT_NE(lines["Warning"].find(movie.string()), std::string::npos) << "says where: " << result.standardOutput;

        // Whole and finished as any recording: every second, the two sources mixed into one track.
        const double duration = std::stod(runFfprobe(movie, {"-show_entries", "format=duration", "-of", "csv=p=0"}));
        // Nothing before the change is lost; the stop may come late on a loaded machine.
        EXPECT_GT(duration, kRecordingSeconds - 0.5);
        EXPECT_LT(duration, kRecordingSeconds + 2);
        EXPECT_EQ(runFfprobe(movie, {"-select_streams", "a", "-show_entries", "stream=index", "-of", "csv=p=0"}), "1\n");

        const auto index = CaptureIndexStore(home / "data/brimlark").load();
        EXPECT_TRUE(std::any_of(index.begin(), index.end(), [&](const Capture& capture) {
            return capture.path == movie.string() && capture.folder == movie.parent_path().string();
        }));

        // No message names a path that is not there (the tool's own first line names where it began).
        std::string messages = result.standardOutput;
        std::istringstream errors(result.standardError);
        for (std::string line; std::getline(errors, line);)
            if (!line.starts_with("Recording " + home.path().string())) messages += line + "\n";
        const auto named = pathsNamedIn(messages, home.path());
        EXPECT_GE(named.size(), 4u) << messages;
        for (const fs::path& path : named) EXPECT_TRUE(fs::exists(path)) << path << " in\n" << messages;
    }
}

} // namespace
} // namespace brimlark::testing
