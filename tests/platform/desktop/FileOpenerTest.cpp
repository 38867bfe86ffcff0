// The local-file opener: the file reaches the program as one argument, its file: URL, whatever
// characters its name holds, and anything but an existing regular file is refused.

#include "platform/desktop/FileOpener.h"

#include "support/TemporaryFolder.h"
#include "support/WaitFor.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace brimlark::platform;
using brimlark::testing::TemporaryFolder;
using brimlark::testing::waitFor;

namespace {

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A stand-in for xdg-open that writes how many arguments it got and the first one.
std::filesystem::path recordingProgram(const std::filesystem::path& folder, const std::filesystem::path& record) {
    const auto program = folder / "open-recorder";
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" << record.string() << ".part\"\n"
                           << "mv \"" << record.string() << ".part\" \"" << record.string() << "\"\n";
    ::chmod(program.c_str(), 0700);
    return program;
}

TEST(FileOpener, TheFileReachesTheProgramAsOneURLArgument) {
    TemporaryFolder folder("brimlark-file-opener");
    for (const std::string name : {"Demo clip.mp4", "-rf \"it's\" $(touch pwned).mp4"}) {
        const auto record = folder / "record.txt";
        std::filesystem::remove(record);
        const auto file = folder / name;
        std::ofstream(file) << "movie";
        SystemFileOpener opener(QString::fromStdString(recordingProgram(folder.path(), record).string()));
        ASSERT_TRUE(opener.open(file)) << name;
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(record); })) << name;
        const QString expected = QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded);
        EXPECT_EQ(readText(record), "1\n" + expected.toStdString() + "\n") << name;
        EXPECT_EQ(QUrl(expected).toLocalFile().toStdString(), file.string());
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "pwned"));
}

TEST(FileOpener, AnythingButAnExistingRegularFileIsRefused) {
    TemporaryFolder folder("brimlark-file-opener");
    const auto record = folder / "record.txt";
    SystemFileOpener opener(QString::fromStdString(recordingProgram(folder.path(), record).string()));
    std::filesystem::create_directory(folder / "Demo.clip.0.0-1.0.mp4");
    std::filesystem::create_symlink(folder / "missing.mp4", folder / "dangling.mp4");
    for (const std::filesystem::path& path : {folder / "missing.mp4", folder / "Demo.clip.0.0-1.0.mp4",
                                              folder / "dangling.mp4", std::filesystem::path()})
        EXPECT_FALSE(opener.open(path)) << path;
    EXPECT_FALSE(std::filesystem::exists(record));
}

// The desktop's opener says by its status that nothing opened the file (no application for the
// type, no file browser): so does the opener, instead of seeming to have worked.
TEST(FileOpener, AProgramThatAnswersFailureMeansNotOpened) {
    TemporaryFolder folder("brimlark-file-opener");
    const auto file = folder / "Demo clip.mp4";
    std::ofstream(file) << "movie";
    const auto program = folder / "opens-nothing";
    std::ofstream(program) << "#!/bin/sh\nexit 4\n";
    ::chmod(program.c_str(), 0700);
    EXPECT_FALSE(SystemFileOpener(QString::fromStdString(program.string())).open(file));
    EXPECT_TRUE(SystemFileOpener(QString::fromStdString(recordingProgram(folder.path(), folder / "record.txt").string()))
                    .open(file));
}

} // namespace
