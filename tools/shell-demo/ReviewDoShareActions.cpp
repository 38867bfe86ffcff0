// shell-demo review's sharing actions: copy-link, share-settings, visibility:VISIBILITY, reshare.
#include "ReviewDoActions.h"

#include "app/capture/CaptureManager.h"
#include "app/core/NotificationCenter.h"
#include "app/review/ReviewWindowController.h"
#include "app/shell/PostCaptureWorkflow.h"

#include <QClipboard>
#include <QGuiApplication>

namespace brimlark::demo {
namespace {

// Ends when the link is on the clipboard with no upload running, or an alert was shown.
const ReviewDoRegistrar copyLink("copy-link", "", [](ReviewDoContext& context) {
    const int alerts = context.demo.prompts.shown;
    context.window()->callbacks().onCopyLink();
    return waitUntil([&] {
        const auto latest = context.demo.workflow().latestCopy(context.path);
        return context.demo.prompts.shown > alerts ||
               (latest && !latest->shareUrl.empty() && latest->uploadStatus != "uploading" &&
                QGuiApplication::clipboard()->text().toStdString() == latest->shareUrl);
    }, kActionTimeLimitSeconds);
});

const ReviewDoRegistrar shareSettings("share-settings", "", [](ReviewDoContext& context) {
    const int alerts = context.demo.prompts.shown, links = context.demo.opener.opened;
    context.window()->callbacks().onShareSettings();
    return waitUntil([&] { return context.demo.prompts.shown > alerts || context.demo.opener.opened > links; }, kActionTimeLimitSeconds);
});

// Ends when the choice was stored (locally, or as the service confirmed it) or an alert was shown.
const ReviewDoRegistrar visibility("visibility", "VISIBILITY", [](ReviewDoContext& context) {
    const int alerts = context.demo.prompts.shown;
    int stored = 0;
    QObject scope;
    NotificationCenter::shared().addObserver(kCaptureManagerDidUpdate, &scope, [&](const Notification&) { ++stored; });
    context.window()->callbacks().onVisibilityChanged(context.argument);
    return waitUntil([&] { return context.demo.prompts.shown > alerts || stored > 0; }, kActionTimeLimitSeconds);
});

// Every re-share ends in an alert: updated, unavailable, or not possible in place.
const ReviewDoRegistrar reshare("reshare", "", [](ReviewDoContext& context) {
    const int alerts = context.demo.prompts.shown;
    context.window()->callbacks().onUpdateSharedVersion();
    return waitUntil([&] { return context.demo.prompts.shown > alerts; }, kActionTimeLimitSeconds);
});

} // namespace
} // namespace brimlark::demo
