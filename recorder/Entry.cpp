// The recorder module's entry, called by the launcher (Launcher.c) once it holds
// the stops. One run does one thing, chosen by the first argument (see Dispatch.cpp).
#include "Dispatch.h"
#include "LauncherEntry.h"
#include "RecordRun.h"

extern "C" __attribute__((visibility("default"))) int brimlark_recorder_main(int argc, char** argv,
                                                                            pid_t originalParent) {
    brimlark::recorder::rememberOriginalParent(originalParent);
    brimlark::Arguments args(argv + 1, argv + argc);
    return brimlark::recorder::runRecorder(args);
}

// The launcher looks the entry up by this name; the type keeps the two in step.
[[maybe_unused]] static constexpr BrimlarkRecorderEntry kEntryMatchesTheLauncher = &brimlark_recorder_main;
