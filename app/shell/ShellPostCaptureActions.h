#pragma once
// What this build can do after a capture, for the post-capture cards: show the file in its folder
// (the file manager's D-Bus service, else the folder) and open a screenshot in the editor. Viewing
// a recording, uploads, visibility and share settings wait for the post-capture workflow and are
// answered "cannot", so the cards show them disabled.

#include "app/recording-surfaces/PostCaptureActions.h"

namespace brimlark {

class ShellPostCaptureActions final : public PostCaptureActions {
public:
    bool canCarryOut(PostCaptureAction action, const Capture& capture) const override;
    void viewRecording(const Capture&) override {}
    void upload(const Capture& capture) override;
    void changeVisibility(const Capture&, const std::string&) override {}
    void openShareSettings(const Capture&) override {}
    void openInEditor(const Capture& capture) override;
    void reveal(const Capture& capture) override;
};

} // namespace brimlark
