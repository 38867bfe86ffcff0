#pragma once
// The share sheet's callbacks as the demo fills them: status, channels, connecting and the Slack
// post through the real cloud client against a service (the in-process fake in the demo and its
// test); everything else is only reported. Each call is logged as one line.

#include "app/cloud/CloudAuthSession.h"
#include "app/sharing/ShareSheetModel.h"

#include <functional>
#include <string>

namespace brimlark::sharingdemo {

struct ShareSheetCloud {
    std::string endpoint;
    CloudAuthSession session;
    std::string shareUrl;  // the recording's link, posted with the message
    std::string title;     // the post's title
};

// `log` receives one line per callback and answer, on the main thread.
ShareSheetCallbacks cloudShareCallbacks(const ShareSheetCloud& cloud, std::function<void(const std::string&)> log);

} // namespace brimlark::sharingdemo
