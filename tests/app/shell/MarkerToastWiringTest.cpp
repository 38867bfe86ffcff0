// The shell's recording host installs the real toast window in the marker recorder: a marker
// during a recording shows it with the marker's time, and the host takes it away when it goes.
#include "app/capture-setup/SelectionOverlayController.h"
#include "app/capture/MarkerRecorder.h"
#include "app/core/SettingsStore.h"
#include "app/recorder-client/RecorderHelper.h"
#include "app/recording-surfaces/MarkerToastWindow.h"
#include "app/shell/ShellRecordingHost.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

using namespace brimlark;

TEST(ShellRecordingHost, AMarkerDuringARecordingShowsTheToastWindow) {
    const brimlark::testing::TemporaryFolder home("marker-toast");
    SettingsStore store(home / "data", {.home = home.path().string(), .pictures = (home / "Pictures").string(),
                                        .data = (home / "data").string()});
    RecorderHelper helper;
    SelectionOverlayController overlay;
    {
        // The inner block ends the host's life before the last check. The null capture manager and
        // hot keys are enough, since the test calls the host's marker methods directly.
        ShellRecordingHost host({.store = store,
                                 .helper = helper,
                                 .overlay = overlay,
                                 .captureManager = [] { return nullptr; },
                                 .ensurePermission = [] { return true; },
                                 .hotKeys = [] { return nullptr; }});
        // The cast gives null for any other kind of toast, so this checks the type as well as the
        // presence.
        auto* toast = dynamic_cast<MarkerToastWindow*>(MarkerRecorder::shared().toast());
        ASSERT_TRUE(toast) << "the recorder shows markers with the surfaces' toast window";

        // A start 65.4 seconds ago puts the marker at 1:05. The check below stops at "1:0", which
        // leaves a slow run until 1:09 to pass.
        host.startMarkers((home / "clip.mp4").string(), Date::clock::now() - std::chrono::milliseconds(65400));
        ASSERT_TRUE(MarkerRecorder::shared().isActive());
        host.addMarker();
        ASSERT_TRUE(toast->window());
        EXPECT_TRUE(toast->window()->isVisible());
        EXPECT_TRUE(toast->view()->text().startsWith(QStringLiteral("Marker  ·  1:0"))) << toast->view()->text().toStdString();

        const auto stopped = MarkerRecorder::shared().stop();
        ASSERT_TRUE(stopped);
        // The second value is the number of markers, one for the single call above.
        EXPECT_EQ(stopped->second, 1);
        EXPECT_FALSE(toast->window()) << "the toast goes with the recording";
    }
    // The recorder is shared and outlives the host, so it must be asked again here: the `toast`
    // pointer from the block may no longer be used.
    EXPECT_FALSE(MarkerRecorder::shared().toast()) << "no window outlives the host";
}
