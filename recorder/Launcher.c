/* brimlark-recorder: the recorder helper as started. It links nothing but the C
 * library, so its first instruction runs within a millisecond of the exec; the
 * helper itself (FFmpeg, X, PulseAudio, speech and text recognition, with some
 * 170 shared libraries that take the dynamic loader 0.1 s and more) lives in the
 * module brimlark-recorder.so beside this file, loaded only once the stops are
 * held. A stop sent while the module loads stays pending for the command. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "LauncherEntry.h"

static const char kModuleName[] = "brimlark-recorder.so";

/* Blocks SIGINT and SIGTERM (every thread made later inherits the mask), then
 * undoes an "ignore" inherited from the parent (a script's background job): an
 * ignored signal is discarded when it is sent, a blocked one with the default
 * action stays pending until the command decides. */
static void holdStopSignals(void) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, NULL);
    const int signals[] = {SIGINT, SIGTERM};
    for (size_t i = 0; i < sizeof signals / sizeof signals[0]; ++i) {
        struct sigaction current;
        if (sigaction(signals[i], NULL, &current) == 0 && current.sa_handler == SIG_IGN) {
            struct sigaction byDefault;
            memset(&byDefault, 0, sizeof byDefault);
            byDefault.sa_handler = SIG_DFL;
            sigemptyset(&byDefault.sa_mask);
            sigaction(signals[i], &byDefault, NULL);
        }
    }
}

/* Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so no
 * descriptor opened later (the signal watcher's, the health file) lands there. */
static void occupyStandardStreams(void) {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        /* open() returns the lowest free descriptor: this one, as the lower ones are taken. */
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

static void say(const char* a, const char* b, const char* c) {
    const char* parts[] = {a, b, c, "\n"};
    for (size_t i = 0; i < sizeof parts / sizeof parts[0]; ++i)
        if (parts[i] && write(STDERR_FILENO, parts[i], strlen(parts[i])) < 0) return;
}

int main(int argc, char** argv) {
    holdStopSignals();
    occupyStandardStreams();
    const pid_t parent = getppid();

    /* The module beside the executable itself, never one found on a search path. */
    char path[PATH_MAX + sizeof kModuleName];
    const ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    char* slash = length > 0 ? memrchr(path, '/', (size_t)length) : NULL;
    if (!slash) {
        say("Could not find the recorder's own path (/proc/self/exe).", NULL, NULL);
        return 1;
    }
    memcpy(slash + 1, kModuleName, sizeof kModuleName);

    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* reason = dlerror();
        say("Could not load the recorder module: ", reason ? reason : path, NULL);
        return 1;
    }
    BrimlarkRecorderEntry entry;
    *(void**)&entry = dlsym(module, kBrimlarkRecorderEntryName);
    if (!entry) {
        say("The recorder module has no entry: ", path, NULL);
        return 1;
    }
    return entry(argc, argv, parent);
}
