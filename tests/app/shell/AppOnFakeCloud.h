#pragma once
// The application object launched on the in-process fake service (its address followed by
// `suffix`), signed out, with its alerts scripted and pages going to `Opener`. The session lives in
// the test keyring, so the tests that use it hold the keyring's lock.

#include "app/shell/BrimlarkApp.h"

#include "NoHotKeys.h"
#include "support/ScriptedPrompts.h"
#include "support/TemporaryFolder.h"
#include "tools/fake-cloud/FakeCloudService.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace brimlark::testing {

template <class Opener>
struct AppOnFakeCloud {
    explicit AppOnFakeCloud(const std::string& folder, const std::string& suffix = "") : home{folder} {
        service.start();
        setenv("BRIMLARK_CLOUDFLARE_ENDPOINT", (service.baseURL() + suffix).c_str(), 1);
        app.launch({"brimlark-test"});
        app.perform("signOut", "");  // whatever an earlier run left in the keyring
    }
    ~AppOnFakeCloud() { unsetenv("BRIMLARK_CLOUDFLARE_ENDPOINT"); }

    fakecloud::FakeCloudService service;
    TemporaryFolder home;
    Opener opener;
    ScriptedPrompts prompts;
    BrimlarkApp app{{.dataFolder = home / "data",
                     .hotKeys = std::make_shared<NoHotKeys>(),
                     .linkOpener = &opener,
                     .alerts = &prompts}};
};

} // namespace brimlark::testing
