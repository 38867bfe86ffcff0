#pragma once
// A copy of the speech model whose phone list is a FIFO: a transcription in another process waits
// in its open of that file until release() serves it, as often as it opens it. root() is what
// BRIMLARK_SPEECH_MODEL_ROOT names for that process.

#include "platform/speech/SpeechRecognition.h"
#include "support/ServedFifo.h"
#include "support/TemporaryFolder.h"

#include <filesystem>
#include <memory>

namespace brimlark::testing {

class HeldSpeechModel {
public:
    // `folder` is the test's own; available() says whether a model was there to copy.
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
        held_ = std::make_unique<ServedFifo>(model / "en-us/mdef", fileBytes(real_ / "en-us/mdef"));
    }

    bool available() const { return held_ != nullptr; }
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path realModel() const { return real_; }

    // Serves the phone list from now on, as often as it is opened.
    void release() { held_->serve(); }

private:
    const std::filesystem::path real_ = std::filesystem::path(platform::speechModelRoot()) / "en-us";
    std::filesystem::path root_;
    std::unique_ptr<ServedFifo> held_;
};

} // namespace brimlark::testing
