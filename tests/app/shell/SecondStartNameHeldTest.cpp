// The socket name a later start reaches the running copy by is held by a program of another user
// (an abstract name, which anyone may bind): the running copy says it runs alone because of that
// program, and a later start says so at once, instead of asking the person to quit a copy whose
// quitting would not help.
#include "app/shell/SecondStart.h"

#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace brimlark;
using namespace brimlark::testing;
using namespace std::chrono_literals;

namespace {

constexpr uid_t kOtherUser = 65534;  // nobody

// A process of another user listening on the abstract name, until this ends.
class SquatterOfAnotherUser {
public:
    explicit SquatterOfAnotherUser(const std::string& name) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {  // only calls safe after a fork from here on
            ::close(ready[0]);
            const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
            const bool bound = ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0 && listening >= 0 &&
                               ::bind(listening, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                               ::listen(listening, 16) == 0;
            const char answer = bound ? '1' : '0';
            (void)!::write(ready[1], &answer, 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char answer = '0';
        listening_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == '1';
        ::close(ready[0]);
    }
    ~SquatterOfAnotherUser() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    bool listening() const { return listening_; }

private:
    pid_t pid_ = -1;
    bool listening_ = false;
};

} // namespace

TEST(SecondStartNameHeld, BothTheRunningCopyAndALaterStartSayAnotherProgramHoldsTheName) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to start a process of another user";
    TemporaryFolder home{"second-start-name-held"};
    ScopedEnvironment environment;
    environment.set("XDG_RUNTIME_DIR", std::nullopt);  // the socket's address is then made from the data folder
    const auto data = home / (std::string(120, 'd') + "/brimlark");  // too deep for a socket file's address
    const auto paths = platform::SingleInstance::pathsFor(data);
    ASSERT_TRUE(paths.abstractName);
    SquatterOfAnotherUser squatter(paths.socket.string());
    ASSERT_TRUE(squatter.listening());
    const std::string held = "another program holds the name Brimlark uses to find its running copy (@" +
                             paths.socket.string() + ")";

    SecondStartOutcome running = claimOrHandOver(data, LaunchSwitch{}, {.unanswered = 1500ms});
    ASSERT_TRUE(running.instance);
    EXPECT_FALSE(running.exitStatus);
    EXPECT_EQ(running.line, "Brimlark runs alone: later starts can't hand over to it (" + held + ").\n");

    for (const LaunchSwitch::Kind kind : {LaunchSwitch::Kind::onboarding, LaunchSwitch::Kind::showSettings}) {
        const SecondStartOutcome later = claimOrHandOver(data, LaunchSwitch{.kind = kind}, {.unanswered = 1500ms});
        EXPECT_EQ(later.exitStatus, 1);
        EXPECT_FALSE(later.instance);
        EXPECT_EQ(later.line, "Brimlark is already running, but this start cannot reach it: " + held +
                                  ". Use the running copy from its menu in the tray.\n");
    }
}
