#pragma once
// What shell-demo post-capture, review and their --do actions share: the application started with
// printing alerts and a printing browser, a movie turned into a recent capture, the capture's
// upload fields and the clipboard printed, and waiting for the workflow to settle.

#include "RecordAreaScript.h"
#include "app/controls/Prompts.h"
#include "app/core/CaptureModel.h"
#include "app/shell/BrimlarkApp.h"
#include "platform/desktop/WebLink.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <string>

namespace brimlark::demo {

// Prints each alert ("alert: Title — text [buttons]") and answers its first button. With
// `alertPicture` set, each is shown as the application shows it instead, pictured into that file
// and closed without an answer (a Cancel); with `alertScreenPicture` set too, the whole screen with
// the alert over its window is pictured into that file as well.
class PrintingPrompts final : public Prompts {
public:
    int runAlert(const AlertRequest& request) override;
    std::optional<std::filesystem::path> chooseSaveFile(const SavePanelRequest&) override { return std::nullopt; }
    int shown = 0;
    QString alertPicture;
    QString alertScreenPicture;
};

// Prints each link it is asked to open, a session token in it hidden, and opens nothing. It answers
// that the link opened, or, with `browser` false, that nothing did (a desktop with no browser).
class PrintingLinkOpener final : public platform::LinkOpener {
public:
    bool open(const QUrl& url) override;
    int opened = 0;
    bool browser = true;
};

// The application object with the printing alerts and browser, launched.
struct DemoApplication {
    PrintingPrompts prompts;
    PrintingLinkOpener opener;
    std::unique_ptr<BrimlarkApp> app;

    DemoApplication();
    CaptureManager& captures() const { return *app->captureManager(); }
    PostCaptureWorkflow& workflow() const { return *app->postCaptureWorkflow(); }
};

// The recent capture of a movie file: the one the recents hold for its absolute path, else a new
// entry put first. Throws when the file is missing.
Capture recentCaptureOfMovie(CaptureManager& captures, const std::string& moviePath);

// "capture take.mp4: status=uploaded shareUrl=… shareId=… visibility=… teamId=… error=…" of the
// latest copy, and "clipboard: …" when the clipboard's text changed since the last print.
void printCapture(const DemoApplication& demo, const std::string& path);

// How long a demo waits for what an action started (an upload, a sign-in, a request).
inline constexpr int kActionTimeLimitSeconds = 120;

// Serves events until nothing more seems to happen: no worker task left, and a quiet round of the
// event loop after it.
void settle();

} // namespace brimlark::demo
