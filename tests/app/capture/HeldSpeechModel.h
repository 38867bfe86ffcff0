#pragma once
// A copy of the speech model whose phone list is a FIFO: a transcription in another process waits
// in its open of that file until release() serves it, as often as it opens it. root() is what
// BRIMLARK_SPEECH_MODEL_ROOT names for that process.

#include "platform/speech/SpeechRecognition.h"
#include "support/TemporaryFolder.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace brimlark::testing {

class HeldSpeechModel {
public:
    // `folder` is the test's own; available() says whether a model was there to copy.
    explicit HeldSpeechModel(const std::filesystem::path& folder) : root_(folder / "model") {
        namespace fs = std::filesystem;
        // Before any process is started: a reader that stops early is no failure of the test's.
        std::signal(SIGPIPE, SIG_IGN);
        if (!fs::is_directory(real_ / "en-us")) return;
        const fs::path model = root_ / "en-us";
        fs::create_directories(model / "en-us");
        for (const auto& entry : fs::directory_iterator(real_))
            if (entry.path().filename() != "en-us") fs::create_symlink(entry.path(), model / entry.path().filename());
        for (const auto& entry : fs::directory_iterator(real_ / "en-us"))
            if (entry.path().filename() != "mdef")
                fs::create_symlink(entry.path(), model / "en-us" / entry.path().filename());
        available_ = ::mkfifo(held().c_str(), 0600) == 0;
    }
    ~HeldSpeechModel() {
        served_ = true;
        const int unblock = ::open(held().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // ends the server's open
        if (server_.joinable()) server_.join();
        if (unblock >= 0) ::close(unblock);
    }
    HeldSpeechModel(const HeldSpeechModel&) = delete;
    HeldSpeechModel& operator=(const HeldSpeechModel&) = delete;

    bool available() const { return available_; }
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path realModel() const { return real_; }

    // Serves the phone list from now on, as often as it is opened.
    void release() {
        server_ = std::thread([this] {
            const std::string bytes = fileBytes(real_ / "en-us/mdef");
            for (;;) {
                const int fifo = ::open(held().c_str(), O_WRONLY | O_CLOEXEC);
                if (fifo < 0 || served_) {
                    if (fifo >= 0) ::close(fifo);
                    return;
                }
                (void)!::write(fifo, bytes.data(), bytes.size());
                ::close(fifo);
            }
        });
    }

private:
    std::filesystem::path held() const { return root_ / "en-us/en-us/mdef"; }

    const std::filesystem::path real_ = std::filesystem::path(platform::speechModelRoot()) / "en-us";
    std::filesystem::path root_;
    bool available_ = false;
    std::atomic<bool> served_{false};
    std::thread server_;
};

} // namespace brimlark::testing
