#pragma once
// A fresh folder under the temporary folder for one test, removed with everything
// in it when the test ends.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace brimlark::testing {

// The parent for a folder whose Unix sockets lie up to `deepest` bytes below that parent: the
// temporary folder, unless a socket there would pass the 107 bytes a socket's address holds (under
// a CI runner's long TMPDIR); then /tmp.
inline std::filesystem::path socketFolderParent(std::size_t deepest) {
    const std::filesystem::path temporary = std::filesystem::temp_directory_path();
    return temporary.string().size() + deepest <= 107 ? temporary : std::filesystem::path("/tmp");
}

class TemporaryFolder {
public:
    // In `parent` when given (it must exist), else in the temporary folder.
    explicit TemporaryFolder(const std::string& prefix = "brimlark-test", const std::filesystem::path& parent = {}) {
        std::string pattern =
            ((parent.empty() ? std::filesystem::temp_directory_path() : parent) / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // The names in `folder` (default: this folder), sorted.
    std::vector<std::string> entries(const std::filesystem::path& folder = {}) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? path_ : folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

// A small file made at `path` and its path: a stand-in recording, beside which its side files
// (a transcript is written only while its recording is there) may be written.
inline std::string standInFile(const std::filesystem::path& path) {
    std::ofstream(path) << "stand-in";
    return path.string();
}

// The whole content of a file, byte for byte; empty when it cannot be read.
inline std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace brimlark::testing
