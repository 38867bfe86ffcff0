/* The one call between the launcher (Launcher.c, plain C) and the recorder
 * module it loads (Entry.cpp). */
#pragma once
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The module's main: the arguments as main() got them, and the parent as it was
 * when the launcher started. Called with SIGINT and SIGTERM blocked and the
 * standard descriptors open. Returns the exit status. */
typedef int (*BrimlarkRecorderEntry)(int argc, char** argv, pid_t originalParent);
#define kBrimlarkRecorderEntryName "brimlark_recorder_main"

#ifdef __cplusplus
}
#endif
