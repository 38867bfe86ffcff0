// A re-share cut short by SIGKILL: the program started again shows the link the capture had,
// not an upload that no process runs. The program is shell-demo's review command with the
// session in the test keyring, against the in-process fake service, which holds the new upload
// open until the test has killed the process that sent it.
#include "app/cloud/CloudAuthSession.h"
#include "support/TemporaryFolder.h"
#include "support/TestMovie.h"
#include "support/WaitFor.h"
#include "tools/fake-cloud/FakeCloudService.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>

using namespace brimlark;
namespace fs = std::filesystem;

namespace {

class KilledReshare : public ::testing::Test {
protected:
    void SetUp() override {
        service.start();
        keyring.save({.token = "killed-reshare-token",
                      .userId = "user-1",
                      .accountKey = fakecloud::FakeCloudService::developerAccountKey("killed-reshare-token"),
                      .email = "developer@brimlark.test",
                      .displayName = "Developer",
                      .provider = CloudAuthProvider::email,
                      .expiresAt = std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now() +
                                                                                std::chrono::hours(1))});
        brimlark::testing::makeTestMovie(movie, {.seconds = 1});
    }
    void TearDown() override { keyring.remove(); }

    void start(QProcess& process, const QStringList& actions) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", QString::fromStdString(home.path().string()));
        environment.insert("XDG_DATA_HOME", QString::fromStdString((home.path() / "data").string()));
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString((home.path() / "config").string()));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("BRIMLARK_CLOUDFLARE_ENDPOINT", QString::fromStdString(service.baseURL()));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(qEnvironmentVariable("SHELL_DEMO"), QStringList{"review", QString::fromStdString(movie.string())} + actions);
        ASSERT_TRUE(process.waitForStarted());
    }
    // The review command run to its end; the capture's upload fields as it printed them last.
    std::string reviewed(const QStringList& actions) {
        QProcess process;
        start(process, actions);
        EXPECT_TRUE(process.waitForFinished(180000));
        const std::string said = process.readAll().toStdString();
        EXPECT_EQ(process.exitCode(), 0) << said;
        const auto at = said.rfind("capture take.mp4: ");
        return at == std::string::npos ? said : said.substr(at, said.find('\n', at) - at);
    }
    std::size_t uploadsSent() const {
        const auto requests = service.requests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const fakecloud::ReceivedRequest& r) { return r.path == "/v1/uploads"; });
    }

    brimlark::testing::TemporaryFolder home{"killed-reshare"};
    fs::path movie = home.path() / "take.mp4";
    fakecloud::FakeCloudService service;
    AuthSessionStore keyring;
};

} // namespace

TEST_F(KilledReshare, TheNextStartShowsTheLinkTheCaptureHad) {
    const std::string shared = reviewed({"--do", "copy-link"});
    const auto linkAt = shared.find(" shareUrl=");
    ASSERT_NE(shared.find("status=uploaded"), std::string::npos) << shared;
    const std::string link = shared.substr(linkAt + 10, shared.find(' ', linkAt + 1) - linkAt - 10);
    ASSERT_FALSE(link.empty()) << shared;

    // "Update shared version", killed while the service holds its upload open.
    service.script("POST", "/v1/uploads", {.kind = fakecloud::ScriptedReply::Kind::stalled});
    const std::size_t before = uploadsSent();
    QProcess resharing;
    start(resharing, {"--do", "reshare"});
    const bool sent = brimlark::testing::waitFor([&] { return uploadsSent() > before; }, std::chrono::minutes(3));
    resharing.kill();
    ASSERT_TRUE(resharing.waitForFinished(60000));
    ASSERT_TRUE(sent) << resharing.readAll().toStdString();
    EXPECT_EQ(resharing.exitStatus(), QProcess::CrashExit);
    service.clearScripts();

    const std::string restarted = reviewed({});
    EXPECT_NE(restarted.find("status=uploaded shareUrl=" + link + " "), std::string::npos) << restarted;
}
