// The desktop's link opener on the test's own session bus: a stand-in portal
// registered there, and a recording `xdg-open` first on PATH.

#include "platform/desktop/SystemLinkOpener.h"

#include "support/TemporaryFolder.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QThread>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <sys/stat.h>

using namespace brimlark::platform;
using brimlark::testing::TemporaryFolder;
using brimlark::testing::waitFor;

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kToken = QStringLiteral("tok-3f9a1c-secret");
// Built from kToken, so it must stay below it: globals of one file are initialized in the order
// they are written. The token sits in the fragment, and the ampersand gives the page's HTML
// escaping something to do.
const QUrl kDashboard("http://127.0.0.1:8765/dashboard#session=" + kToken + "&tab=branding");

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Answers OpenURI like the portal does (with a request handle) and keeps the links it got.
class PortalObject final : public QDBusVirtualObject {
public:
    // Describes OpenURI as taking two strings and a map of options and returning an object path,
    // for callers that introspect the service before they call it.
    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"org.freedesktop.portal.OpenURI\"><method name=\"OpenURI\">"
                              "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                              "<arg type=\"a{sv}\" direction=\"in\"/><arg type=\"o\" direction=\"out\"/>"
                              "</method></interface>");
    }
    // Runs on the portal's thread. False tells Qt that the message was not handled, so only an
    // OpenURI call with three arguments is accepted; the second of them, at index 1, is the link.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String("org.freedesktop.portal.OpenURI") ||
            message.member() != QLatin1String("OpenURI") || message.arguments().size() != 3)
            return false;
        {
            // The test's thread reads the list through FakePortal::uris(), hence the lock. The
            // link is stored before the reply is sent, so a caller that has its answer will find
            // the link in the list.
            std::lock_guard lock(mutex);
            uris.push_back(message.arguments().at(1).toString());
        }
        connection.send(message.createReply(
            QVariant::fromValue(QDBusObjectPath("/org/freedesktop/portal/desktop/request/1/t"))));
        return true;
    }
    std::mutex mutex;
    std::vector<QString> uris;
};

// The portal on a connection of its own, served by its own thread's event loop,
// as the real one is served by another process.
class FakePortal final : public QThread {
public:
    FakePortal() {
        object_.moveToThread(this);  // its calls are served by this thread, not the blocked caller's
        start();
        // Blocks until run() has registered the service. Without this wait a test could open its
        // link before the portal is on the bus.
        registered_.get_future().wait();
    }
    ~FakePortal() override {
        // Ends the exec() in run() and waits for the thread to finish, because object_ and
        // registered_ are destroyed next and run() uses both.
        quit();
        wait();
    }
    std::vector<QString> uris() {
        std::lock_guard lock(object_.mutex);
        return object_.uris;
    }

protected:
    void run() override {
        {
            // A named connection, separate from the sessionBus() one that the rest of the process
            // shares, so calls to the portal really travel over the bus.
            auto bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
            // The object is registered before the name, so a caller that finds the service finds
            // its object too.
            bus.registerVirtualObject(kPortalPath, &object_);
            bus.registerService(kPortalService);
            registered_.set_value();
            exec();
            bus.unregisterService(kPortalService);
            bus.unregisterObject(kPortalPath);
        }
        // Qt closes a connection only when no QDBusConnection refers to it any longer, which is
        // why bus lives in the inner block.
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }

private:
    PortalObject object_;
    std::promise<void> registered_;
};

class SystemLinkOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under scripts/test-env.sh";
        std::filesystem::create_directory(folder_ / "bin");
        // The $$ in the script is the process ID of its shell, so runs that overlap write to
        // different side files.
        const auto script = folder_ / "bin" / "xdg-open";
        // Each run writes its arguments aside, then appends them whole to the record.
        std::ofstream(script) << "#!/bin/sh\nr='" << record_.string()
                              << "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$r.$$\"\n"
                                 "cat \"$r.$$\" >> \"$r\"\nrm -f \"$r.$$\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        oldPath_ = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString((folder_ / "bin").string() + ":") + oldPath_);
    }
    void TearDown() override { qputenv("PATH", oldPath_); }

    // The arguments of the one `xdg-open` started, once it has run.
    std::string recordedArguments() {
        std::string text;
        // The script runs in another process, so the record is polled. It puts a newline after
        // each argument, and text that ends in one is taken as complete.
        EXPECT_TRUE(waitFor([&] {
            text = readText(record_);
            return !text.empty() && text.back() == '\n';
        }));
        return text;
    }

    TemporaryFolder folder_{"brimlark-opener"};
    // Initialized from folder_, so it has to be declared after it.
    std::filesystem::path record_ = folder_ / "xdg-open.args";
    QByteArray oldPath_;
};

} // namespace

TEST(RedirectPage, SendsTheBrowserOnWithTheLinkEscaped) {
    const QString page = redirectPageHTML(QUrl("https://brimlark.example/dashboard#session=a\"b&tab=x"));
    // The quote in the link becomes %22 and the ampersand an HTML entity, so the link cannot end
    // the content attribute early.
    EXPECT_TRUE(page.contains("http-equiv=\"refresh\" content=\"0; url=https://brimlark.example/dashboard"
                              "#session=a%22b&amp;tab=x\""))
        << page.toStdString();
    EXPECT_FALSE(page.contains("a\"b"));
}

TEST_F(SystemLinkOpenerTest, RefusedLinksStartNothing) {
    SystemLinkOpener opener;
    // Plain http is refused here because the host is not this machine; kDashboard, with its
    // loopback address, passes in the tests below.
    for (const char* link : {"javascript:alert(1)", "file:///etc/passwd", "brimlark://open?x=1",
                             "http://brimlark.example/dashboard", "ftp://brimlark.example/", ""})
        EXPECT_FALSE(opener.open(QUrl(link))) << link;
    EXPECT_TRUE(opener.pendingPages().empty());

    // The one link that passes is the one `xdg-open` ever sees.
    ASSERT_TRUE(opener.open(QUrl("https://brimlark.example/s/abc")));
    const std::string arguments = recordedArguments();
    // One newline means one argument from one run, so none of the refused links got this far. With
    // no portal on the bus, the program is handed a local page that leads to the link.
    EXPECT_EQ(std::count(arguments.begin(), arguments.end(), '\n'), 1) << arguments;
    EXPECT_EQ(arguments.rfind("file://", 0), 0u) << arguments;
}

TEST_F(SystemLinkOpenerTest, WithoutPortalXdgOpenGetsAPrivatePageNeverTheToken) {
    // Declared outside the block, so the path can still be checked after the opener is destroyed.
    std::filesystem::path page;
    {
        SystemLinkOpener opener;
        ASSERT_TRUE(opener.open(kDashboard));
        const std::string arguments = recordedArguments();
        // Command lines show up in process listings, so the token may stand only inside the page.
        EXPECT_EQ(arguments.find(kToken.toStdString()), std::string::npos) << arguments;

        ASSERT_EQ(opener.pendingPages().size(), 1u);
        page = *opener.pendingPages().begin();
        EXPECT_EQ(arguments, QUrl::fromLocalFile(QString::fromStdString(page.string())).toString().toStdString() + "\n");
        EXPECT_EQ(page.parent_path(), std::filesystem::path(qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString()));
        struct stat info {};
        ASSERT_EQ(::stat(page.c_str(), &info), 0);
        // The mask drops the file type bits, and 0600 lets the owner alone read and write the
        // page.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_NE(readText(page).find(kDashboard.toString(QUrl::FullyEncoded).toHtmlEscaped().toStdString()),
                  std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(page)) << "the page outlived the opener";
}

// A desktop with no browser registered: `xdg-open` answers 3 (no method available) or 4 (the
// handler failed), or is not installed at all. The link did not open, and no page is left behind.
TEST_F(SystemLinkOpenerTest, XdgOpenThatOpensNothingMeansTheLinkDidNotOpen) {
    const auto script = folder_ / "bin" / "xdg-open";
    for (const char* answer : {"exit 3", "exit 4", "missing"}) {
        std::filesystem::remove(script);
        if (std::string(answer) != "missing") {
            std::ofstream(script) << "#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\n" << answer << "\n";
            std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        } else {
            // PATH shrinks to the test's own folder, or the search would go on to an xdg-open
            // installed on the machine. TearDown restores it.
            qputenv("PATH", QByteArray::fromStdString((folder_ / "bin").string()));
        }
        SystemLinkOpener opener;
        EXPECT_FALSE(opener.open(kDashboard)) << answer;
        EXPECT_TRUE(opener.pendingPages().empty()) << answer;
    }
}

TEST_F(SystemLinkOpenerTest, PageIsRemovedOnceItsLifetimeEnds) {
    SystemLinkOpener opener({.pageLifetime = std::chrono::milliseconds(0)});
    ASSERT_TRUE(opener.open(kDashboard));
    // The path is taken from the script's record and not from pendingPages(), since a page with a
    // lifetime of zero may be gone from there already.
    std::string argument = recordedArguments();
    ASSERT_FALSE(argument.empty());
    // Drops the newline that the script adds, which would otherwise become part of the path.
    argument.pop_back();
    const auto page = std::filesystem::path(QUrl(QString::fromStdString(argument)).toLocalFile().toStdString());
    EXPECT_TRUE(waitFor([&] { return opener.pendingPages().empty(); }));
    EXPECT_FALSE(std::filesystem::exists(page)) << page;
}

TEST_F(SystemLinkOpenerTest, PortalGetsTheLinkAndXdgOpenIsNotStarted) {
    FakePortal portal;
    SystemLinkOpener opener;
    EXPECT_FALSE(opener.open(QUrl("file:///etc/passwd")));
    ASSERT_TRUE(opener.open(kDashboard));
    // A count of one also shows that the file link refused above never reached the portal. Unlike
    // xdg-open, the portal is given the link itself, fragment included.
    ASSERT_EQ(portal.uris().size(), 1u);
    EXPECT_EQ(QUrl(portal.uris()[0]), kDashboard);
    EXPECT_TRUE(opener.pendingPages().empty());
    EXPECT_FALSE(std::filesystem::exists(record_));
}

// Qt's D-Bus support needs a QCoreApplication, so this program has its own main, with one
// application that outlives all the tests.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
