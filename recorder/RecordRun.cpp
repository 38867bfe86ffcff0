#include "RecordRun.h"

#include "AudioMixdown.h"
#include "OutputFiles.h"
#include "RawCopy.h"
#include "RecorderEvents.h"
#include "ScreenCaptureRecorder.h"

#include "platform/foundation/Error.h"
#include "platform/media/MovieWriter.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace brimlark::recorder {

namespace {

std::atomic<pid_t> originalParent{0};

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// A file descriptor that becomes readable when `pid` exits; -1 where the kernel
// has no pidfd_open (then the parent-death signal alone covers the exit).
int openProcessFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Watches the stop triggers on a thread of its own ("dev.brimlark.recorder.signals")
// and hands every trigger to the engine's stop(), which acts only on the first.
class StopTriggers {
public:
    explicit StopTriggers(std::function<void()> stop) : stop_(std::move(stop)) {
        const sigset_t set = stopSignals();
        signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC);

        // The parent's exit: a pidfd on the parent, and, as a second line, the
        // kernel's parent-death signal (SIGTERM, read through the signalfd).
        // Then look once more: a parent that died before either was armed has
        // left us with a different parent already.
        const pid_t parent = ::getppid();
        parentFd_ = openProcessFd(parent);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const pid_t expected = originalParent.load();
        parentGoneAtStart_ = (expected != 0 && parent != expected) || ::getppid() != parent;

        thread_ = std::thread([this] { watch(); });
    }

    ~StopTriggers() { cancel(); }

    void cancel() {
        if (!thread_.joinable()) return;
        const std::uint64_t one = 1;
        (void)!::write(wakeFd_, &one, sizeof one);
        thread_.join();
        for (int fd : {signalFd_, wakeFd_, parentFd_})
            if (fd >= 0) ::close(fd);
        ::prctl(PR_SET_PDEATHSIG, 0);
    }

private:
    void watch() {
        pthread_setname_np(pthread_self(), "brimlark-signals");
        if (parentGoneAtStart_) stop_();
        for (;;) {
            pollfd fds[3] = {{wakeFd_, POLLIN, 0}, {signalFd_, POLLIN, 0}, {parentFd_, POLLIN, 0}};
            const nfds_t count = parentFd_ >= 0 ? 3 : 2;
            if (::poll(fds, count, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[0].revents) return;
            if (fds[1].revents & POLLIN) {
                signalfd_siginfo info;
                if (::read(signalFd_, &info, sizeof info) == sizeof info) stop_();
            }
            if (count == 3 && fds[2].revents) {
                stop_();
                ::close(parentFd_);  // exited for good; stop watching it
                parentFd_ = -1;
            }
        }
    }

    std::function<void()> stop_;
    int signalFd_ = -1;
    int wakeFd_ = -1;
    int parentFd_ = -1;
    bool parentGoneAtStart_ = false;
    std::thread thread_;
};

} // namespace

void rememberOriginalParent(pid_t parent) { originalParent = parent; }

void releaseStopSignals() {
    const sigset_t set = stopSignals();
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void record(const RecordingRequest& request) {
    // A write to a closed pipe must fail, not end the helper: the movie still
    // has to be finished when the application has gone.
    std::signal(SIGPIPE, SIG_IGN);

    // The movie's path, as the health file's and the raw copy's, names a file:
    // anything else there is refused before it is touched, and a link there is
    // replaced rather than written through.
    const std::string failure = "Could not record to " + request.outputPath + ": ";
    refuseNonFile(request.outputPath, failure, "--output");
    replaceLinkWithFile(request.outputPath, failure);

    // Both sources: their mix is encoded as they are recorded, so the finish only copies it. A raw
    // copy wants the separate tracks, so they stay in the finished movie until it is taken.
    const bool rawCopy = request.rawOutputPath && !request.rawOutputPath->empty();
    auto engine = ScreenCaptureRecorder::create(
        request, {.liveMix = rawCopy ? platform::LiveAudioMix::alongside : platform::LiveAudioMix::alone});
    StopTriggers triggers([weak = std::weak_ptr<ScreenCaptureRecorder>(engine)] {
        if (auto strong = weak.lock()) strong->stop();
    });

    engine->start(currentCaptureConfiguration);
    engine->waitUntilFinished();
    triggers.cancel();

    // Said even when the run failed: what was kept of the movie is there.
    const platform::MovieLocation location = engine->movieLocation();
    const std::string& movie = location.path;
    if (location.restored || movie != request.outputPath || location.stoppedForRoomAtSeconds) {
        RecorderMessage moved{.kind = RecorderMessage::Kind::moved, .path = movie};
        if (!location.whyElsewhere.empty()) moved.error = location.whyElsewhere;
        moved.stoppedAtSeconds = location.stoppedForRoomAtSeconds;
        if (location.nameTaken) moved.nameTaken = true;
        RecorderEvents::shared().send(moved);
    }

    if (auto failure = engine->failure()) throw *failure;
    // Stopped before the capture stream existed: the stop is honoured, and there
    // is no movie to copy or mix.
    if (!engine->wroteMovie()) return;

    preserveRawRecordingIfNeeded(movie, request.rawOutputPath);
    RecorderEvents::shared().send({.kind = RecorderMessage::Kind::processing});
    mixDownRecordingAudioTracksIfNeeded(movie);
}

} // namespace brimlark::recorder
