#pragma once
// What the helper's real-run tests share: an X server of the test's own, a picture
// on it that never stands still, the helper started as a child process, and what
// the tests read of the movie it made.
#include "platform/foundation/ProcessorTime.h"
#include "platform/system/Process.h"
#include "support/ProgramPaths.h"
#include "support/WaitFor.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <regex>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brimlark::testing {

using namespace std::chrono_literals;
using brimlark::ProcessorTimes;
using brimlark::processorTimes;
using brimlark::usableProcessors;
using platform::ProcessOptions;
using platform::runProcess;

constexpr int kScreenWidth = 1280, kScreenHeight = 720;
// The pictures compared, each scaled to this many grey pixels.
constexpr int kThumbWidth = 32, kThumbHeight = 18;

// Ends a child of ours with `signal` and reaps it; nothing for none.
inline void endChild(pid_t pid, int signal) {
    if (pid <= 0) return;
    ::kill(pid, signal);
    ::waitpid(pid, nullptr, 0);
}

// An X server of the test's own, 1280x720 unless told. Its size is changed under the recording, and a
// virtual screen whose size was set by hand keeps no display lit afterwards: the
// shared one must stay as the tests after this one expect it.
class OwnDisplay {
public:
    explicit OwnDisplay(int width = kScreenWidth, int height = kScreenHeight) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 2);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                     nullptr);
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c;
        while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~OwnDisplay() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);  // a server the test froze must be able to end
        endChild(pid_, SIGTERM);
    }
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;

    const std::string& name() const { return name_; }
    // SIGSTOP freezes the server, SIGCONT lets it go on.
    void signal(int number) const {
        if (pid_ > 0) ::kill(pid_, number);
    }

    // The root window's size now, "WxH".
    std::string size() const {
        xcb_connection_t* conn = xcb_connect(name_.c_str(), nullptr);
        std::string answer = "unknown";
        if (!xcb_connection_has_error(conn)) {
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
            if (auto* g = xcb_get_geometry_reply(conn, xcb_get_geometry(conn, screen->root), nullptr)) {
                answer = std::to_string(g->width) + "x" + std::to_string(g->height);
                std::free(g);
            }
        }
        xcb_disconnect(conn);
        return answer;
    }

    void resize(const std::string& size) const {
        // Xvfb changes the size but answers the display's new configuration with an error: the size tells.
        runProcess("xrandr", {"-display", name_, "--fb", size}, ProcessOptions{.timeout = 30s});
    }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// A window over the whole screen whose grey changes every 20 ms, by a clearly
// visible step: a picture that never stands still for longer than that. Its
// bottom right quarter, which a screen of half the size no longer shows, is
// black; so is, when asked for, a small window over its top left for the
// recording to leave out.
class ChangingPicture {
public:
    ChangingPicture(const std::string& display, bool withWindowToLeaveOut)
        : conn_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(conn_)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        window_ = xcb_generate_id(conn_);
        const std::uint32_t values[] = {screen->black_pixel, 1 /* override-redirect */};
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, kScreenWidth, kScreenHeight, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        const auto blackWindow = [&](xcb_window_t parent, int x, int y, int width, int height) {
            const xcb_window_t window = xcb_generate_id(conn_);
            xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window, parent, static_cast<std::int16_t>(x),
                              static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                              static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
            xcb_map_window(conn_, window);
            return window;
        };
        xcb_map_window(conn_, window_);
        blackWindow(window_, kScreenWidth / 2, kScreenHeight / 2, kScreenWidth / 2, kScreenHeight / 2);
        if (withWindowToLeaveOut) leftOut_ = blackWindow(screen->root, 100, 60, 120, 80);
        // The pointer out of the way, in the corner that stays on a smaller screen.
        xcb_warp_pointer(conn_, XCB_NONE, screen->root, 0, 0, 0, 0, 0, 0);
        xcb_flush(conn_);
        thread_ = std::thread([this] {
            for (std::uint32_t step = 0; !stopping_; ++step) {
                const std::uint32_t level = 64 + step * 47 % 192;
                const std::uint32_t pixel = level * 0x010101u;
                xcb_change_window_attributes(conn_, window_, XCB_CW_BACK_PIXEL, &pixel);
                xcb_clear_area(conn_, 0, window_, 0, 0, 0, 0);
                xcb_flush(conn_);
                std::this_thread::sleep_for(20ms);
            }
        });
    }
    ~ChangingPicture() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        xcb_disconnect(conn_);
    }
    ChangingPicture(const ChangingPicture&) = delete;
    ChangingPicture& operator=(const ChangingPicture&) = delete;

    bool ready() const { return thread_.joinable(); }
    xcb_window_t leftOutWindow() const { return leftOut_; }

private:
    xcb_connection_t* conn_;
    xcb_window_t window_ = 0;
    xcb_window_t leftOut_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// The helper recording on `display`; its messages and errors go to files. A
// `launcher` (a command and its words, e.g. taskset's) starts it, when given.
class Helper {
public:
    Helper(const std::string& display, const std::vector<std::string>& arguments, const std::string& messages,
           const std::string& errors, const std::vector<std::string>& launcher = {}) {
        pid_ = ::fork();
        if (pid_ != 0) return;
        ::setenv("DISPLAY", display.c_str(), 1);
        const int out = ::open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        const std::string program = recorderProgram();
        std::vector<char*> argv;
        for (const auto& word : launcher) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ~Helper() { endChild(pid_, SIGKILL); }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    void signal(int number) const { ::kill(pid_, number); }
    pid_t pid() const { return pid_; }

    // The exit status (the shell's convention) within a minute, or -1.
    int wait() {
        int status = 0;
        const bool exited = waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 60s);
        if (!exited) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
};

// The processor time process `pid` (all its threads) has had, in nanoseconds.
inline std::int64_t processNanoseconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto end = text.rfind(')');  // the name may hold blanks
    if (end == std::string::npos) return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    std::int64_t user = 0, system = 0;
    for (int i = 3; fields >> field; ++i) {  // field 3 is the state; 14 and 15 are utime and stime
        if (i == 14) user = std::atoll(field.c_str());
        if (i == 15) {
            system = std::atoll(field.c_str());
            break;
        }
    }
    return (user + system) * (1'000'000'000 / std::max(1L, ::sysconf(_SC_CLK_TCK)));
}

// While it lives, this thread, and the processes and threads it starts, keep off `processors`
// (when there are others to run on): the X server and the picture's drawing leave them to the helper.
class KeptOff {
public:
    explicit KeptOff(const std::vector<int>& processors) {
        CPU_ZERO(&before_);
        if (::sched_getaffinity(0, sizeof before_, &before_) != 0) return;
        cpu_set_t others = before_;
        for (int processor : processors) CPU_CLR(processor, &others);
        if (CPU_COUNT(&others) > 0) ::sched_setaffinity(0, sizeof others, &others);
    }
    ~KeptOff() { ::sched_setaffinity(0, sizeof before_, &before_); }
    KeptOff(const KeptOff&) = delete;
    KeptOff& operator=(const KeptOff&) = delete;

private:
    cpu_set_t before_;
};

// Processes that keep processors busy, each a loop of its own pinned to one of
// `processors` in turn, until they go.
class BusyLoops {
public:
    BusyLoops(const std::vector<int>& processors, int count) {
        for (int i = 0; i < count && !processors.empty(); ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                cpu_set_t set;
                CPU_ZERO(&set);
                CPU_SET(processors[static_cast<size_t>(i) % processors.size()], &set);
                ::sched_setaffinity(0, sizeof set, &set);
                for (std::atomic<unsigned> turns{0};;) turns.fetch_add(1, std::memory_order_relaxed);
            }
            pids_.push_back(pid);
        }
    }
    ~BusyLoops() {
        for (pid_t pid : pids_) endChild(pid, SIGKILL);
    }

    // The processor time the loops have had, all of them, in nanoseconds.
    std::int64_t processorNanoseconds() const {
        std::int64_t sum = 0;
        for (pid_t pid : pids_) sum += processNanoseconds(pid);
        return sum;
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::vector<pid_t> pids_;
};

// The first `count` processors this test may run on (those taskset names first; fewer
// when it may use fewer).
inline std::vector<int> allowedProcessors(int count) {
    std::vector<int> processors = usableProcessors();
    if (processors.empty()) processors.push_back(0);
    if (static_cast<int>(processors.size()) > count) processors.resize(static_cast<size_t>(count));
    return processors;
}

// The first processor this test may run on (the one taskset names first).
inline int firstProcessor() { return allowedProcessors(1).front(); }

// The `count` processors this test may run on that were least busy over the last quarter
// second: a test that wants processors to itself takes those other programs leave free.
inline std::vector<int> idlestProcessors(int count) {
    std::vector<std::pair<double, int>> byBusy;
    std::vector<ProcessorTimes> before;
    const std::vector<int> processors = usableProcessors();
    for (int processor : processors) before.push_back(processorTimes({processor}).value_or(ProcessorTimes{}));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    for (size_t i = 0; i < processors.size(); ++i) {
        const ProcessorTimes after = processorTimes({processors[i]}).value_or(ProcessorTimes{});
        const auto total = after.totalNanoseconds - before[i].totalNanoseconds;
        byBusy.emplace_back(total > 0 ? double(after.busyNanoseconds - before[i].busyNanoseconds) / double(total) : 1,
                            processors[i]);
    }
    std::stable_sort(byBusy.begin(), byBusy.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> idlest;
    for (size_t i = 0; i < byBusy.size() && static_cast<int>(idlest.size()) < count; ++i)
        idlest.push_back(byBusy[i].second);
    if (idlest.empty()) idlest.push_back(0);
    return idlest;
}

// The texts of the helper's "warning" lines.
inline std::vector<std::string> warningTexts(const std::string& messages) {
    std::vector<std::string> texts;
    const std::regex warning(R"re("error":"([^"]*)","kind":"warning")re");
    for (std::sregex_iterator i(messages.begin(), messages.end(), warning), end; i != end; ++i)
        texts.push_back((*i)[1]);
    return texts;
}

// What the tests read of a movie: its tracks' lengths, its pictures as decoded
// (each at its own time, none made up), and its sound.
struct Movie {
    double videoSeconds = 0;
    double audioSeconds = 0;
    std::vector<double> times;
    std::vector<std::string> thumbs;  // kThumbWidth × kThumbHeight grey bytes each
    std::vector<float> sound;         // mono, 48 kHz
};

inline Movie readMovie(const std::string& path) {
    Movie movie;
    const ProcessOptions options{.timeout = 120s};
    std::istringstream streams(runProcess("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,duration",
                                                      "-of", "csv=p=0", path}, options).standardOutput);
    for (std::string line; std::getline(streams, line);) {
        const auto comma = line.find(',');
        if (comma == std::string::npos) continue;
        const double seconds = std::atof(line.c_str() + comma + 1);
        (line.compare(0, comma, "video") == 0 ? movie.videoSeconds : movie.audioSeconds) = seconds;
    }
    std::istringstream times(runProcess("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                    "frame=pts_time", "-of", "default=nw=1:nk=1", path}, options)
                                 .standardOutput);
    for (double t; times >> t;) movie.times.push_back(t);
    const std::string scale = "scale=" + std::to_string(kThumbWidth) + ":" + std::to_string(kThumbHeight) + ",format=gray";
    const std::string pictures = runProcess("ffmpeg", {"-v", "error", "-i", path, "-vf", scale, "-fps_mode",
                                                       "passthrough", "-f", "rawvideo", "-"}, options)
                                     .standardOutput;
    const size_t size = kThumbWidth * kThumbHeight;
    for (size_t at = 0; at + size <= pictures.size(); at += size) movie.thumbs.push_back(pictures.substr(at, size));
    const std::string sound = runProcess("ffmpeg", {"-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1", "-ar",
                                                    "48000", "-f", "f32le", "-"}, options)
                                  .standardOutput;
    movie.sound.resize(sound.size() / sizeof(float));
    std::memcpy(movie.sound.data(), sound.data(), movie.sound.size() * sizeof(float));
    return movie;
}

inline bool samePicture(const std::string& a, const std::string& b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i])) > 3) return false;
    return true;
}

// How long `movie` showed no new picture, in all: its length less one frame of `frameRate` for
// each picture that differs from the one before it (for a picture that changes faster than
// the frames come, where every frame taken is new).
inline double stillSeconds(const Movie& movie, int frameRate) {
    int fresh = movie.thumbs.empty() ? 0 : 1;
    for (size_t i = 1; i < movie.thumbs.size(); ++i)
        if (!samePicture(movie.thumbs[i], movie.thumbs[i - 1])) ++fresh;
    return movie.videoSeconds - static_cast<double>(fresh) / frameRate;
}

} // namespace brimlark::testing
