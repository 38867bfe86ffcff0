#include "platform/foundation/AtomicFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {
struct TempDir {
    fs::path path;
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "brimlark-test-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
};
} // namespace

TEST(AtomicFile, ReplacesWholeFileWithCallersModeAndLeavesNoTemporary) {
    TempDir dir;
    const auto file = dir.path / "settings.json";
    brimlark::writeFileAtomically(file, "old", 0644);
    brimlark::writeJsonFileAtomically(file, {{"key", "secret"}}, brimlark::JsonStyle::compact, 0600);
    EXPECT_EQ(brimlark::readFile(file), "{\"key\":\"secret\"}\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(AtomicFile, FailedEncodeOrWriteKeepsTheOldFile) {
    TempDir dir;
    const auto file = dir.path / "index.json";
    brimlark::writeFileAtomically(file, "kept");
    brimlark::json::Json bad = {{"n", std::numeric_limits<double>::quiet_NaN()}};
    EXPECT_THROW(brimlark::writeJsonFileAtomically(file, bad), brimlark::json::EncodeError);
    EXPECT_THROW(brimlark::writeFileAtomically(dir.path / "missing-folder" / "x.json", "x"), brimlark::Error);
    EXPECT_EQ(brimlark::readFile(file), "kept");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}
