// One running copy per data folder, with real processes: the lock alone decides, whatever stands
// where the socket or the lock file would be, and no later start hangs on a copy that is frozen or
// on clients that connect and say nothing.
#include "platform/system/SingleInstance.h"
#include "support/TemporaryFolder.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using brimlark::platform::SingleInstance;

// A start that hangs past this has failed. A start's own patience is a second and a half, but on a
// starved machine starting the program alone took more than 15 s: a hang is endless, so the bound
// only has to be far past any start that ends.
constexpr int kHangMs = 120000;

// The deepest socket file a case here needs below its home folder's parent
// ("/brimlark-one-copy-XXXXXX/data4/brimlark/brimlark-<16 hex digits>.sock"). Under a deeper
// temporary folder every socket would get an abstract name, and the cases that put something at
// the socket file's name would put it where the program never looks.
constexpr std::size_t kDeepestSocket = 71;

struct Ended {
    bool finished = false;
    int status = -1;
    std::string output;  // standard output
    std::string errors;  // standard error (Qt may warn there too)
};

class OneRunningCopy : public ::testing::Test {
protected:
    // Each case's home and data folder; `runtime` empty: no private runtime folder at all.
    struct Setup {
        fs::path dataHome;
        fs::path runtime;
    };

    QProcessEnvironment environmentFor(const Setup& setup) const {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", QString::fromStdString(home_.path().string()));
        environment.insert("XDG_DATA_HOME", QString::fromStdString(setup.dataHome.string()));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        if (setup.runtime.empty()) environment.remove("XDG_RUNTIME_DIR");
        else environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(setup.runtime.string()));
        return environment;
    }

    // The socket's path as the program computes it for this setup.
    static SingleInstance::Paths pathsFor(const Setup& setup) {
        const char* saved = std::getenv("XDG_RUNTIME_DIR");
        const std::string restore = saved ? saved : "";
        if (setup.runtime.empty()) ::unsetenv("XDG_RUNTIME_DIR");
        else ::setenv("XDG_RUNTIME_DIR", setup.runtime.c_str(), 1);
        auto paths = SingleInstance::pathsFor(setup.dataHome / "brimlark");
        if (saved) ::setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
        return paths;
    }

    // Starts the program that keeps running, and waits until it says it is up.
    void startFirst(const Setup& setup, const QString& program, const QStringList& arguments = {}) {
        first_.setProcessEnvironment(environmentFor(setup));
        first_.setWorkingDirectory(QString::fromStdString(home_.path().string()));
        first_.setProcessChannelMode(QProcess::MergedChannels);
        first_.start(program, arguments);
        ASSERT_TRUE(first_.waitForStarted());
        while (!firstSaid_.contains("needs a system tray") && first_.waitForReadyRead(60000)) firstSaid_ += first_.readAll();
    }

    Ended runToEnd(const Setup& setup, const QStringList& arguments = {}) {
        QProcess start;
        start.setProcessEnvironment(environmentFor(setup));
        start.setWorkingDirectory(QString::fromStdString(home_.path().string()));
        start.start(qEnvironmentVariable("BRIMLARK_APP"), arguments);
        Ended ended;
        if (!start.waitForStarted()) return ended;
        ended.finished = start.waitForFinished(kHangMs);
        if (!ended.finished) {
            start.kill();
            start.waitForFinished();
        }
        ended.status = start.exitCode();
        ended.output = start.readAllStandardOutput().toStdString();
        ended.errors = start.readAllStandardError().toStdString();
        if ((ended.output + ended.errors).find("needs a system tray") != std::string::npos)
            ended.status = -2;  // it ran as a copy of its own
        return ended;
    }

    void TearDown() override {
        if (first_.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(first_.processId()), SIGCONT);
            first_.kill();
            first_.waitForFinished();
        }
    }

    fs::path privateFolder(const std::string& name) const {
        const fs::path folder = home_ / name;
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        return folder;
    }

    brimlark::testing::TemporaryFolder home_{"brimlark-one-copy", brimlark::testing::socketFolderParent(kDeepestSocket)};
    QProcess first_;
    QByteArray firstSaid_;
};

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// Whatever stands where the socket should go, the copy holding the lock runs alone and says so, and
// a later start ends without a second copy. A socket name too long for an address still hands over.
TEST_F(OneRunningCopy, TheLockAloneDecidesWhateverHappensToTheSocket) {
    struct Case {
        const char* name;
        bool privateRuntime;
        std::size_t dataFolderBytes;  // 0: a short one
        std::function<void(const fs::path& socket, const fs::path& elsewhere)> occupy;
        bool handsOver;
    };
    const Case cases[] = {
        {"no runtime folder, a data folder of 100 bytes", false, 100, nullptr, true},
        {"a runtime folder, a data folder of 100 bytes", true, 100, nullptr, true},
        {"a FIFO at the socket's name", true, 0,
         [](const fs::path& socket, const fs::path&) { ASSERT_EQ(::mkfifo(socket.c_str(), 0600), 0); }, false},
        {"a folder at the socket's name", true, 0,
         [](const fs::path& socket, const fs::path&) { fs::create_directory(socket); }, false},
        {"a symbolic link at the socket's name", false, 0,
         [](const fs::path& socket, const fs::path& elsewhere) { fs::create_symlink(elsewhere, socket); }, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Setup setup;
        setup.dataHome = home_ / ("data" + std::to_string(index++));
        if (c.dataFolderBytes) {
            const std::size_t base = setup.dataHome.string().size() + std::string("/brimlark").size();
            ASSERT_LT(base + 1, c.dataFolderBytes);
            setup.dataHome += "/" + std::string(c.dataFolderBytes - base - 1, 'd');
            ASSERT_EQ((setup.dataHome / "brimlark").string().size(), c.dataFolderBytes);
        }
        fs::create_directories(setup.dataHome / "brimlark");
        fs::permissions(setup.dataHome / "brimlark", fs::perms::owner_all, fs::perm_options::replace);
        if (c.privateRuntime) setup.runtime = privateFolder("runtime" + std::to_string(index));
        const fs::path elsewhere = home_ / ("elsewhere" + std::to_string(index));
        std::ofstream(elsewhere) << "not Brimlark's";
        if (c.occupy) {
            const auto paths = pathsFor(setup);
            ASSERT_FALSE(paths.abstractName) << "the case needs a socket file, not the name " << paths.socket;
            c.occupy(paths.socket, elsewhere);
        }

        startFirst(setup, qEnvironmentVariable("BRIMLARK_APP"));
        ASSERT_TRUE(firstSaid_.contains("needs a system tray")) << firstSaid_.toStdString();
        EXPECT_EQ(firstSaid_.contains("later starts can't hand over"), !c.handsOver) << firstSaid_.toStdString();

        for (int attempt = 0; attempt < 2; ++attempt) {
            const Ended later = runToEnd(setup);
            ASSERT_NE(later.status, -2) << "a second copy ran: " << later.errors;
            ASSERT_TRUE(later.finished) << "a later start hung";
            if (c.handsOver) {
                EXPECT_EQ(later.status, 0) << later.errors;
                EXPECT_EQ(later.output, "Brimlark is already running: showed its window.\n");
            } else {
                EXPECT_EQ(later.status, 1) << later.errors;
                EXPECT_NE(later.errors.find("Brimlark is already running but did not answer"), std::string::npos)
                    << later.errors;
            }
        }
        EXPECT_EQ(first_.state(), QProcess::Running) << "the first copy keeps running";
        EXPECT_EQ(readWhole(elsewhere), "not Brimlark's") << "a file outside the data folder was touched";
        TearDown();
        firstSaid_.clear();
    }
}

// A lock path that cannot be a lock file ends the start with one clear line, and leaves the thing
// at that path, and whatever a link there points to, as it was.
TEST_F(OneRunningCopy, ALockPathThatIsNoLockFileEndsTheStartWithOneLine) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& lock, const fs::path& elsewhere)> occupy;
        const char* why;
    };
    const Case cases[] = {
        {"a folder", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); }, "(it is a folder)"},
        {"a dangling link",
         [](const fs::path& lock, const fs::path& elsewhere) { fs::create_symlink(elsewhere.string() + ".missing", lock); },
         "(it is a symbolic link)"},
        {"a link to a file elsewhere",
         [](const fs::path& lock, const fs::path& elsewhere) { fs::create_symlink(elsewhere, lock); },
         "(it is a symbolic link)"},
        {"a FIFO", [](const fs::path& lock, const fs::path&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); },
         "(it is not a plain file)"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Setup setup{.dataHome = home_ / ("data" + std::to_string(index++)), .runtime = privateFolder("runtime")};
        fs::create_directories(setup.dataHome / "brimlark");
        const fs::path elsewhere = home_ / ("elsewhere" + std::to_string(index));
        std::ofstream(elsewhere) << "not Brimlark's";
        c.occupy(setup.dataHome / "brimlark" / "instance.lock", elsewhere);
        for (int attempt = 0; attempt < 2; ++attempt) {
            const Ended start = runToEnd(setup);
            ASSERT_NE(start.status, -2) << "a copy ran without its lock: " << start.errors;
            ASSERT_TRUE(start.finished) << "the start hung";
            EXPECT_EQ(start.status, 1) << start.errors;
            EXPECT_EQ(start.errors, "Brimlark did not start: the lock file " +
                                        (setup.dataHome / "brimlark" / "instance.lock").string() + " cannot be used " +
                                        c.why + "; it needs that file to keep to one running copy.\n");
        }
        EXPECT_EQ(readWhole(elsewhere), "not Brimlark's");
        EXPECT_FALSE(fs::exists(elsewhere.string() + ".missing"));
    }
}

// A data folder that has become read-only (a bind mount in a mount namespace of the first copy's
// own): the lock still locks, the copy runs alone, and a later start outside it hands over to nothing.
TEST_F(OneRunningCopy, AReadOnlyDataFolderStillKeepsToOneCopy) {
    if (::system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespaces here";
    const Setup setup{.dataHome = home_ / "data", .runtime = {}};
    const fs::path folder = setup.dataHome / "brimlark";
    fs::create_directories(folder);
    std::ofstream(folder / "instance.lock").close();  // an earlier run made it
    ASSERT_TRUE(fs::is_directory(folder) && folder.string().starts_with(home_.path().string()));
    startFirst(setup, "unshare",
               {"-m", "--propagation", "private", "sh", "-c",
                "mount --bind -o ro \"$1\" \"$1\" && exec \"$2\"", "sh", QString::fromStdString(folder.string()),
                qEnvironmentVariable("BRIMLARK_APP")});
    ASSERT_TRUE(firstSaid_.contains("needs a system tray")) << firstSaid_.toStdString();
    EXPECT_TRUE(firstSaid_.contains("later starts can't hand over")) << firstSaid_.toStdString();

    const Ended later = runToEnd(setup);
    ASSERT_NE(later.status, -2) << "a second copy ran: " << later.errors;
    ASSERT_TRUE(later.finished) << "a later start hung";
    EXPECT_EQ(later.status, 1) << later.errors;
    EXPECT_EQ(first_.state(), QProcess::Running);
}

// A copy stopped in its tracks (SIGSTOP) lets every later start end within its patience, and
// clients that connect and never write cost a running copy nothing.
TEST_F(OneRunningCopy, NoLaterStartHangsOnAFrozenCopyOrOnSilentClients) {
    for (const bool privateRuntime : {true, false}) {
        SCOPED_TRACE(privateRuntime ? "socket in the runtime folder" : "no runtime folder, a 100-byte data folder");
        Setup setup{.dataHome = home_ / (privateRuntime ? "short" : "long"), .runtime = {}};
        if (privateRuntime) setup.runtime = privateFolder("runtime");
        else setup.dataHome += "/" + std::string(100 - setup.dataHome.string().size() - 10, 'd');
        startFirst(setup, qEnvironmentVariable("BRIMLARK_APP"));
        ASSERT_TRUE(firstSaid_.contains("needs a system tray")) << firstSaid_.toStdString();

        // Clients that connect and send nothing, more than the backlog holds.
        const auto paths = pathsFor(setup);
        std::vector<int> silent;
        for (int i = 0; i < 40; ++i) {
            const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string name = paths.socket.string();
            socklen_t length = sizeof address;
            if (paths.abstractName) {
                std::memcpy(address.sun_path + 1, name.data(), name.size());
                length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            } else {
                std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
            }
            ::connect(descriptor, reinterpret_cast<sockaddr*>(&address), length);
            silent.push_back(descriptor);
        }
        const Ended shown = runToEnd(setup);
        EXPECT_TRUE(shown.finished);
        EXPECT_EQ(shown.status, 0) << shown.errors;
        EXPECT_EQ(shown.output, "Brimlark is already running: showed its window.\n");
        for (const int descriptor : silent) ::close(descriptor);

        ::kill(static_cast<pid_t>(first_.processId()), SIGSTOP);
        for (int start = 0; start < 6; ++start) {
            SCOPED_TRACE("start " + std::to_string(start + 1));
            const Ended later = runToEnd(setup);
            ASSERT_TRUE(later.finished) << "a later start hung on the frozen copy";
            EXPECT_EQ(later.status, 1) << later.errors;
            EXPECT_NE(later.errors.find("did not answer"), std::string::npos) << later.errors;
        }
        ::kill(static_cast<pid_t>(first_.processId()), SIGCONT);
        const Ended resumed = runToEnd(setup);
        EXPECT_EQ(resumed.status, 0) << resumed.errors;
        EXPECT_EQ(first_.state(), QProcess::Running);
        TearDown();
        firstSaid_.clear();
    }
}
