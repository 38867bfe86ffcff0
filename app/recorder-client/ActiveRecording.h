#pragma once
// The one recording in progress, held by the capture manager from the helper's
// launch until the recording is finished. Never stored or sent.

#include "app/core/CaptureModel.h"
#include "app/recorder-client/RecorderProcessChannel.h"
#include "platform/foundation/Time.h"
#include "platform/system/ChildProcess.h"

#include <memory>
#include <string>

namespace brimlark {

struct ActiveRecording {
    std::shared_ptr<platform::ChildProcess> process;  // the running helper: signalled only through it
    std::shared_ptr<RecorderProcessChannel> channel;  // its pipes; finished once, when it has exited
    std::string path;                                 // output movie
    std::string fileName;                             // its last path component
    std::string folder;                               // the output folder
    std::string contentType;
    Date createdAt{};  // copied into the finished Capture
    std::string source;
    CaptureRect region;  // always present
    RecordingOptions options;
    std::string healthPath;
    bool stopRequested = false;
    Date startedAt{};
};

} // namespace brimlark
