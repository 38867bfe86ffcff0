#pragma once
// A movie's length, picture size and share poster, read by `brimlark-media movie-facts`
// in a process of its own. The media libraries (FFmpeg's, with some 130 shared
// libraries behind its codecs) load only there: this tool starts in a fraction of the
// time, and an upload of anything that is no movie never maps them.
//
//     MovieFactsChild child(path, /*withPoster=*/true);
//     const auto facts = child.facts();    // as soon as the movie is probed
//     …                                    // the poster is made meanwhile
//     const auto poster = child.poster();  // then waits for the program to finish

#include "app/cloud/CloudPoster.h"
#include "platform/system/ChildProcess.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace brimlark::cloudctl {

struct ChildMovieFacts {
    bool readable = false;  // false: the file could not be read as media at all
    std::optional<double> durationSeconds;
    bool pictures = false;  // a picture track; its upright size follows
    int width = 0, height = 0;
};

// Whether the first bytes of `path` begin a QuickTime-family movie (MP4, MOV): a
// top-level box of a known type. Cheap, so that a file merely named .mp4 is not handed
// to the media libraries.
bool looksLikeQuickTimeMovie(const std::filesystem::path& path);

class MovieFactsChild {
public:
    // Starts brimlark-media from beside this program. A program that cannot be started
    // leaves no facts and no poster, and says why on the standard error once.
    MovieFactsChild(const std::filesystem::path& movie, bool withPoster);
    // Stops a program still running (its pipe closes, then SIGTERM) and reaps it.
    ~MovieFactsChild();
    MovieFactsChild(const MovieFactsChild&) = delete;
    MovieFactsChild& operator=(const MovieFactsChild&) = delete;

    // Blocks for the first line; none when the program failed before it.
    std::optional<ChildMovieFacts> facts();
    // Blocks for the poster and the program's end; none when none was asked for or made.
    std::optional<PosterJPEG> poster();

private:
    std::optional<std::string> readLine();
    bool readExactly(std::size_t size, std::string& into);
    void finish();

    std::unique_ptr<platform::ChildProcess> child_;
    platform::FileDescriptor output_;
    std::string buffered_;
    bool withPoster_ = false;
    std::optional<std::optional<ChildMovieFacts>> facts_;
};

} // namespace brimlark::cloudctl
