// Keeping a file that lost its last name while it was open, on small file systems of
// the test's own.
#include "platform/foundation/Error.h"
#include "platform/foundation/OpenFileLocation.h"
#include "support/PrivateMounts.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace brimlark::testing {
namespace {

namespace fs = std::filesystem;

// The file's bytes go whole into the first folder with room for them (a template makes a
// private folder of its own); the folders passed over keep nothing and each says why.
TEST(OpenFileLocation, ANamelessFileIsKeptInTheFirstFolderWithRoom) {
    if (!enterPrivateMountNamespace()) GTEST_SKIP() << "cannot make private mounts here";
    const TemporaryFolder root("open-file-location");
    const SmallFileSystem own(root.path(), root / "own", 1 << 20);
    const SmallFileSystem small(root.path(), root / "small", 64 << 10);
    ASSERT_TRUE(own.mounted() && small.mounted());
    const fs::path folder = root / "own/recordings";
    const fs::path spare = root / "small/spare";
    fs::create_directories(folder);

    std::string bytes(600 << 10, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    const int fd = ::open((folder / "take.mp4").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    fs::remove_all(folder);  // the file lives on in its descriptor, still taking its room
    ASSERT_FALSE(currentPathOfOpenFile(fd));

    const std::vector<std::string> reasons{"There was not enough room in " + folder.string() + ".",
                                           "There was not enough room in " + spare.string() + "."};
    try {
        (void)restoreOpenFile(fd, {folder, spare}, "take", "mp4");
        ADD_FAILURE() << "kept where it does not fit";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), reasons[0] + " " + reasons[1]);
    }

    const RestoredFile kept = restoreOpenFile(fd, {folder, spare, root / "kept-XXXXXX"}, "take", "mp4");
    EXPECT_EQ(kept.passedOver, reasons);
    EXPECT_EQ(kept.path.filename(), "take.mp4");
    EXPECT_EQ(kept.path.parent_path().parent_path(), root.path());
    EXPECT_TRUE(kept.path.parent_path().filename().string().starts_with("kept-")) << kept.path;
    EXPECT_EQ(fileBytes(kept.path), bytes);
    EXPECT_EQ(fs::status(kept.path).permissions(), fs::perms(0640));
    EXPECT_EQ(fs::status(kept.path.parent_path()).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(folder));  // made again, and nothing of the copy that did not fit
    EXPECT_TRUE(fs::is_empty(spare));
    ::close(kept.fd);
    ::close(fd);
}

} // namespace
} // namespace brimlark::testing
