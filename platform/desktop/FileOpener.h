#pragma once
// Opening a file of ours (a clip just written, say) with the desktop's default application for
// its type. Beside the browser opener of WebLink.h, which refuses file: links on purpose: this one
// takes only a path to an existing regular file and never a link from outside.

#include <QString>

#include <filesystem>
#include <vector>

namespace brimlark::platform {

class FileOpener {
public:
    virtual ~FileOpener() = default;
    // True when the file's application was asked to open it.
    virtual bool open(const std::filesystem::path& file) = 0;
};

// Records what it was asked to open; answers `succeeds`.
class FakeFileOpener final : public FileOpener {
public:
    bool open(const std::filesystem::path& file) override {
        opened.push_back(file);
        return succeeds;
    }

    std::vector<std::filesystem::path> opened;
    bool succeeds = true;
};

// Runs `program` (`xdg-open` unless told otherwise) with one argument, the file's absolute
// file: URL, through runOpenerProgram: false when it answers that nothing opened the file. Refuses (false, nothing started) a path that is not
// an existing regular file after following links.
class SystemFileOpener final : public FileOpener {
public:
    explicit SystemFileOpener(QString program = QStringLiteral("xdg-open")) : program_(std::move(program)) {}
    bool open(const std::filesystem::path& file) override;

private:
    QString program_;
};

// The desktop's own opener, one per process.
FileOpener& systemFileOpener();

} // namespace brimlark::platform
