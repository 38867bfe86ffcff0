/*
 * Builds a set of controller callbacks around one `write` function, so the caller decides where
 * the lines go and the code here only formats them. Callbacks that log just their name come from
 * one small factory; the others are written out to pick and quote their arguments. The window demo
 * and the trim demo take the returned set and wrap or replace single members before they hand it
 * to the controller.
 */
#pragma once
// Review window callbacks that each write one line naming the callback and its arguments (texts in
// double quotes): `onTitleCommitted "/r/Demo.mp4" "Launch"`, `onTagsChanged ["bug", "ui"]`. The demo
// prints them; tests read them back.

#include "app/review/ReviewWindowController.h"

#include <functional>
#include <string>
#include <vector>

namespace brimlark {

// Each callback keeps its own copy of `write`, so the set may outlive this call; whatever `write`
// refers to must live as long as the callbacks do.
inline ReviewWindowController::Callbacks loggingReviewCallbacks(std::function<void(const std::string&)> write) {
    const auto quoted = [](const std::string& text) { return "\"" + text + "\""; };
    // Only the pointer `name` is captured, not its text, so pass string literals, which last for
    // the whole run.
    const auto named = [write](const char* name) { return [write, name] { write(name); }; };
    ReviewWindowController::Callbacks callbacks;
    callbacks.onUpload = named("onUpload");
    callbacks.onShare = named("onShare");
    callbacks.onCopyLink = named("onCopyLink");
    callbacks.onDownload = named("onDownload");
    callbacks.onEdit = named("onEdit");
    callbacks.onDelete = named("onDelete");
    callbacks.onAITranscript = [write](QWidget*) { write("onAITranscript"); };
    callbacks.onPickFolder = named("onPickFolder");
    callbacks.onMoreOptions = named("onMoreOptions");
    callbacks.onRunIntegration = [write](const std::string& provider) { write("onRunIntegration " + provider); };
    callbacks.onConnectMore = named("onConnectMore");
    callbacks.onShowMcpInfo = named("onShowMcpInfo");
    callbacks.onShareSettings = named("onShareSettings");
    callbacks.onUpdateSharedVersion = named("onUpdateSharedVersion");
    callbacks.onTagsChanged = [write, quoted](const std::vector<std::string>& tags) {
        std::string list;
        // The comma depends on what is already in the list: "bug" goes in bare, then "ui" adds `,
        // "ui"`. Even an empty tag adds its two quotes, so the next one still gets a comma. No
        // tags at all give `[]`.
        for (const auto& tag : tags) list += (list.empty() ? "" : ", ") + quoted(tag);
        write("onTagsChanged [" + list + "]");
    };
    callbacks.onVisibilityChanged = [write](const std::string& value) { write("onVisibilityChanged " + value); };
    callbacks.onTitleChanged = [write, quoted](const std::string& title) { write("onTitleChanged " + quoted(title)); };
    callbacks.onTitleCommitted = [write, quoted](const std::string& path, const std::string& title) {
        write("onTitleCommitted " + quoted(path) + " " + quoted(title));
    };
    callbacks.onDescriptionChanged = [write, quoted](const std::string& text) {
        write("onDescriptionChanged " + quoted(text));
    };
    // std::to_string writes six decimals, so 12.5 reads `onSeekTo 12.500000`.
    callbacks.onSeekTo = [write](double seconds) { write("onSeekTo " + std::to_string(seconds)); };
    callbacks.onWebcamStartOffsetChanged = [write, quoted](const std::string& path, double seconds) {
        write("onWebcamStartOffsetChanged " + quoted(path) + " " + std::to_string(seconds));
    };
    // The transcript and the completion are ignored: this logger never reports a state back, so a
    // caller that needs an answer must wrap it.
    callbacks.onRunAction = [write, quoted](const ReviewReportKind& kind, const std::string&,
                                            std::function<void(const ReviewReportState&)>) {
        write("onRunAction " + quoted(kind.displayTitle()));
    };
    return callbacks;
}

} // namespace brimlark
