#pragma once
// A speech model root whose acoustic model definition is a FIFO nobody writes: an open of it
// waits for a writer that never comes. Every other file links to the installed English model,
// so the model is found as installed whole.

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace brimlark::testing {

inline void makeFifoSpeechModel(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    const fs::path installed = "/usr/share/pocketsphinx/model/en-us";
    const fs::path model = root / "en-us";
    fs::create_directories(model / "en-us");
    for (const auto& entry : fs::directory_iterator(installed))
        if (entry.is_regular_file()) fs::create_symlink(entry.path(), model / entry.path().filename());
    for (const auto& entry : fs::directory_iterator(installed / "en-us"))
        if (entry.path().filename() != "mdef")
            fs::create_symlink(entry.path(), model / "en-us" / entry.path().filename());
    if (::mkfifo((model / "en-us" / "mdef").c_str(), 0600) != 0)
        throw std::system_error(errno, std::generic_category(), "mkfifo");
}

} // namespace brimlark::testing
