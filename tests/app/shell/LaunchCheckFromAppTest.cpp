// The application asks the service it is given at launch, once its settings are
// written back, and shows the update alert through its own alert service.

#include "app/shell/BrimlarkApp.h"
#include "platform/desktop/WebLink.h"

#include "NoHotKeys.h"
#include "app/core/MainThreadTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "support/TemporaryFolder.h"
#include "tools/fake-cloud/FakeCloudService.h"

#include <gtest/gtest.h>

using namespace brimlark;
using namespace brimlark::testing;

namespace {

} // namespace

TEST(LaunchCheckFromApp, AnOutdatedAnswerShowsTheUpdateAlert) {
    fakecloud::FakeCloudService service;
    service.start();
    // The answer has to be scripted before the launch, because the application sends its question
    // then.
    service.script("GET", "/v1/client-config", {.body = R"({"ok":true,"outdated":true,"notice":"Please update."})"});
    TemporaryFolder home{"launch-check-app"};
    ScriptedPrompts prompts;
    platform::FakeLinkOpener opener;
    // The service, prompts and opener are declared before the application, so they are destroyed
    // after it and the pointers it was given stay valid.
    BrimlarkApp app({.dataFolder = home / "data",
                     .hotKeys = std::make_shared<NoHotKeys>(),
                     .linkOpener = &opener,
                     .alerts = &prompts,
                     .launchCheckOrigin = service.baseURL()});
    app.launch({"brimlark-test"});
    // The answer arrives only while the main thread handles events, hence the wait instead of a
    // direct check.
    ASSERT_TRUE(MainThreadWait::waitUntil([&] { return !prompts.alerts.empty(); }));
    EXPECT_EQ(prompts.alerts[0].informativeText, "Please update.");
    const auto requests = service.requests();
    // Guards the two indexes below. More requests may follow, but the telemetry must come before
    // the question about the client.
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/v1/telemetry");
    EXPECT_EQ(requests[1].path, "/v1/client-config");
    EXPECT_TRUE(opener.opened.empty());
}
