#pragma once
// The one way from the post-capture cards to what happens after a capture: viewing a recording,
// uploading it, changing who sees its share, the share's settings, opening a screenshot in the
// editor and showing the file in its folder. The cards never do any of it themselves.
//
// Each action answers whether this build can carry it out for a capture; the cards show what it
// cannot as disabled, never as a click that does nothing. The application shell fills what it can
// (reveal, the editor); the post-capture workflow fills the rest.
//
// The preview card's upload and visibility requests travel as the notifications below, under
// their literal names, with the capture under "capture" (a QVariant holding a Capture) and the
// visibility text under "visibility"; the shell hands them to upload() and changeVisibility().

#include "app/core/CaptureModel.h"
#include "app/core/StopAtQuit.h"

#include <set>
#include <string>

namespace brimlark {

inline constexpr const char* kPinCardRequestsUpload = "BrimlarkPinCardRequestsUpload";
inline constexpr const char* kPinCardRequestsVisibility = "BrimlarkPinCardRequestsVisibility";

enum class PostCaptureAction { viewRecording, upload, changeVisibility, shareSettings, openInEditor, reveal };

class PostCaptureActions {
public:
    virtual ~PostCaptureActions() = default;

    virtual bool canCarryOut(PostCaptureAction action, const Capture& capture) const = 0;

    // The home window's library, then the review window for the recording.
    virtual void viewRecording(const Capture& capture) = 0;
    // Uploads the capture (signing in first when needed). A request for a capture whose upload runs
    // in this process is ignored (see RunningUploads).
    virtual void upload(const Capture& capture) = 0;
    // "unlisted" or "private" for the capture's share.
    virtual void changeVisibility(const Capture& capture, const std::string& visibility) = 0;
    // The share's call-to-action and end-screen settings on the service's dashboard.
    virtual void openShareSettings(const Capture& capture) = 0;
    // The screenshot in the screenshot editor.
    virtual void openInEditor(const Capture& capture) = 0;
    // The file selected in the desktop's file browser.
    virtual void reveal(const Capture& capture) = 0;
};

// Answers every action "cannot" and does nothing: for cards shown without a workflow (demo tools).
class NoPostCaptureActions final : public PostCaptureActions {
public:
    bool canCarryOut(PostCaptureAction, const Capture&) const override { return false; }
    void viewRecording(const Capture&) override {}
    void upload(const Capture&) override {}
    void changeVisibility(const Capture&, const std::string&) override {}
    void openShareSettings(const Capture&) override {}
    void openInEditor(const Capture&) override {}
    void reveal(const Capture&) override {}
};

// The captures whose upload runs in this process, by path. The one rule for every upload request
// (the complete card, the chip's menu, the workflow): a request for a capture listed here is
// ignored. An "uploading" status left in the index by a quit or a crash is not listed, so it never
// blocks a new upload. Main thread.
class RunningUploads {
public:
    RunningUploads() = delete;
    static bool isRunning(const std::string& path);
    // Lists the path until the returned mark is destroyed.
    class Mark {
    public:
        explicit Mark(std::string path);
        ~Mark();
        Mark(const Mark&) = delete;
        Mark& operator=(const Mark&) = delete;

        // Asked to stop when a quit's grace for uploads has passed (StopAtQuit::Kind::afterGrace).
        std::stop_token stopToken() const { return m_quit.token(); }

    private:
        std::string m_path;
        StopAtQuit::Entry m_quit = StopAtQuit::shared().enlist(StopAtQuit::Kind::afterGrace);
    };

private:
    static std::multiset<std::string>& paths();
};

} // namespace brimlark
