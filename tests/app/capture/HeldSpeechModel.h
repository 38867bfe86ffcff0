#pragma once
// A copy of the speech model whose phone list is a plain file under a write lease held by the test:
// a transcription in another process waits in its open of that file until release() gives the
// lease up, as it would on a slow disk. The system breaks a lease the holder never gives up after
// /proc/sys/fs/lease-break-time seconds (45 by default), so a hold lasts at most that long from the
// first open. root() is what BRIMLARK_SPEECH_MODEL_ROOT names for that process.

#include "platform/speech/SpeechRecognition.h"
#include "platform/system/Pipe.h"

#include <fcntl.h>

#include <csignal>
#include <filesystem>

namespace brimlark::testing {

class HeldSpeechModel {
public:
    // `folder` is the test's own; available() says whether a model was there to copy and hold.
    explicit HeldSpeechModel(const std::filesystem::path& folder) : root_(folder / "model") {
        namespace fs = std::filesystem;
        if (!fs::is_directory(real_ / "en-us")) return;
        const fs::path model = root_ / "en-us";
        fs::create_directories(model / "en-us");
        for (const auto& entry : fs::directory_iterator(real_))
            if (entry.path().filename() != "en-us") fs::create_symlink(entry.path(), model / entry.path().filename());
        for (const auto& entry : fs::directory_iterator(real_ / "en-us"))
            if (entry.path().filename() != "mdef")
                fs::create_symlink(entry.path(), model / "en-us" / entry.path().filename());
        fs::copy_file(real_ / "en-us/mdef", model / "en-us/mdef");
        // The lease's holder is told of each open by SIGIO, whose default ends the process.
        std::signal(SIGIO, SIG_IGN);
        held_ = platform::FileDescriptor(::open((model / "en-us/mdef").c_str(), O_RDONLY | O_CLOEXEC));
        if (held_.get() >= 0 && ::fcntl(held_.get(), F_SETLEASE, F_WRLCK) != 0) held_ = {};
    }

    bool available() const { return held_.get() >= 0; }
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path realModel() const { return real_; }

    // Lets every open of the phone list through from now on.
    void release() { held_ = {}; }

private:
    const std::filesystem::path real_ = std::filesystem::path(platform::speechModelRoot()) / "en-us";
    std::filesystem::path root_;
    platform::FileDescriptor held_;
};

} // namespace brimlark::testing
