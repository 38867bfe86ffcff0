#pragma once
// Capture files and records for the upload tests.

#include "app/core/CaptureModel.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace brimlark::testing {

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file of `size` bytes that takes no disk: zeros but for a few marks at the
// start and end, so a body cut in the wrong place shows.
inline void writeSparseFile(const std::filesystem::path& path, std::int64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, size) != 0) throw std::runtime_error("cannot make " + path.string());
    const std::string head = "media-start", tail = "media-end";
    if (::pwrite(fd, head.data(), head.size(), 0) < 0 || ::pwrite(fd, tail.data(), tail.size(), size - static_cast<std::int64_t>(tail.size())) < 0)
        throw std::runtime_error("cannot write " + path.string());
    ::close(fd);
}

inline Capture captureAt(const std::filesystem::path& file, CaptureKind kind = CaptureKind::screenshot,
                         std::string contentType = "image/png") {
    Capture capture;
    capture.kind = kind;
    capture.path = file.string();
    capture.fileName = file.filename().string();
    capture.folder = file.parent_path().string();
    capture.contentType = std::move(contentType);
    capture.createdAt = Date(std::chrono::milliseconds(1'765'000'000'250));
    std::error_code ignored;
    capture.size = static_cast<std::int64_t>(std::filesystem::file_size(file, ignored));
    return capture;
}

} // namespace brimlark::testing
