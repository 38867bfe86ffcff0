// The wallpaper list from folders made here (order, extensions, files that are no pictures), the
// thumbnails of good and bad pictures, and the thumbnail cache on the worker pool.
#include "app/capture-setup/WallpaperPresets.h"
#include "support/TemporaryFolder.h"

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

using namespace brimlark;
using brimlark::testing::TemporaryFolder;

namespace {

// Checks how wallpapers are found, shrunk and cached, using files made in temporary folders. The
// helpers encode plain pictures in memory and write bytes as given, so a test can store a picture
// whole, damaged or with a false header. The scan and the thumbnail loader return their results
// directly; the cached lookup answers at once only for a picture it holds and otherwise calls back
// later, so its test has to wait.
void writeBytes(const std::filesystem::path& path, const QByteArray& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.constData(), bytes.size());
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage filled(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor("#2A6FF3"));
    return image;
}

std::uint32_t crc32(const char* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= static_cast<unsigned char>(data[i]);
        // 0u - (crc & 1u) is all ones when the lowest bit is set and 0 otherwise, so the
        // polynomial is mixed in only for a set bit.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A real PNG whose header claims 50,000 × 50,000 pixels.
QByteArray hugeHeaderPng() {
    QByteArray png = encoded(filled(4, 4), "PNG");
    const auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    };
    put32(16, 50000);  // IHDR width, after the 8-byte signature, length and type
    put32(20, 50000);
    // The sum covers bytes 12 to 28 and is stored at 29. It has to be made after both sizes are in
    // place, or the header would fail on its checksum instead of its size.
    put32(29, crc32(png.constData() + 12, 17));  // the IHDR type and its 13 data bytes
    return png;
}

} // namespace

TEST(WallpaperPresetsTest, TheListIsSortedByBytesFilteredByExtensionAndNeverRecursive) {
    TemporaryFolder first, second;
    // The scan goes by name and kind of file, not by content, so one byte will do. In byte order A
    // comes before a, and 0xFF last.
    for (const char* name : {"b.PNG", "a.jpeg", "A.jpg", "c.txt", "d.tiff", "e.heic", "noextension", "\xff.png"})
        writeBytes(first / name, "x");
    std::filesystem::create_directory(first / "sub.png");  // a folder with a picture's name
    writeBytes(first / "sub.png" / "inner.png", "x");
    // Opening a pipe that has no writer can block, so a picture's name alone must not be enough.
    ASSERT_EQ(::mkfifo((first / "fifo.png").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", first / "device.png");
    std::filesystem::create_symlink(first / "b.PNG", first / "link.jpg");  // a link to a file counts
    writeBytes(second / "z.JPEG", "x");

    const std::string a = first.path().string(), b = second.path().string();
    // A missing folder, a file in place of a folder and a folder given twice add nothing.
    const std::vector<std::string> found =
        WallpaperPresets::scan({a, "/nonexistent/brimlark-wallpapers", a + "/b.PNG", b, a});
    const std::vector<std::string> expected{a + "/A.jpg",  a + "/a.jpeg",  a + "/b.PNG", a + "/e.heic",
                                            a + "/link.jpg", a + "/\xff.png", b + "/z.JPEG"};
    EXPECT_EQ(found, expected);
}

TEST(WallpaperPresetsTest, FoldersComeFromTheEnvironmentWhenSet) {
    ::setenv("BRIMLARK_WALLPAPER_DIRS", "/one::/two/", 1);
    // The empty part between the colons is dropped and the last slash kept.
    EXPECT_EQ(WallpaperPresets::folders(), (std::vector<std::string>{"/one", "/two/"}));
    ::unsetenv("BRIMLARK_WALLPAPER_DIRS");
    // The defaults come back as soon as the variable is unset, so its value must not be remembered
    // between calls.
    EXPECT_EQ(WallpaperPresets::folders(), (std::vector<std::string>{"/usr/share/backgrounds/gnome", "/usr/share/backgrounds",
                                                                     "/usr/share/images/desktop-base"}));
    EXPECT_EQ(WallpaperPresets::cacheKey("/p/a.png", 120), "/p/a.png@120");
    // The size is cut to a whole number, so 120.9 shares the entry of 120.
    EXPECT_EQ(WallpaperPresets::cacheKey("/p/a.png", 120.9), "/p/a.png@120");
}

TEST(WallpaperPresetsTest, ThumbnailsAreSmallAndBadFilesGiveNone) {
    TemporaryFolder folder;
    writeBytes(folder / "wide.png", encoded(filled(3840, 2160), "PNG"));
    writeBytes(folder / "tall.jpg", encoded(filled(1000, 3000), "JPEG"));
    writeBytes(folder / "small.png", encoded(filled(100, 50), "PNG"));
    QByteArray corrupt = encoded(filled(800, 600), "JPEG");
    corrupt.truncate(corrupt.size() / 3);
    corrupt.replace(200, 400, QByteArray(400, '\x00'));
    writeBytes(folder / "corrupt.jpg", corrupt);
    writeBytes(folder / "huge.png", hugeHeaderPng());
    // The length is given because the bytes start with zeros, where a plain string would end. The
    // literal is split because the f of ftyp would otherwise be read as a hex digit of the escape
    // before it.
    writeBytes(folder / "photo.heic", QByteArray("\x00\x00\x00\x18" "ftypheic", 12));
    ASSERT_EQ(::mkfifo((folder / "fifo.png").c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "folder.png");

    struct Case {
        const char* name;
        QSize pixels;  // empty: none
    };
    const Case cases[] = {
        {"wide.png", {240, 135}}, {"tall.jpg", {80, 240}}, {"small.png", {100, 50}},  // never scaled up
        {"huge.png", {}},         {"photo.heic", {}},      {"fifo.png", {}},
        {"folder.png", {}},       {"missing.png", {}},
    };
    for (const Case& c : cases) {
        // 240 limits the longer side in pixels: 3840 by 2160 is divided by 16 and gives 240 by
        // 135.
        const auto thumb = WallpaperPresets::loadThumbnail((folder / c.name).string(), 240);
        if (c.pixels.isEmpty()) {
            EXPECT_FALSE(thumb) << c.name;
            continue;
        }
        ASSERT_TRUE(thumb) << c.name;
        EXPECT_EQ(thumb->size(), c.pixels) << c.name;
        EXPECT_EQ(thumb->devicePixelRatio(), 2.0) << c.name;
    }
    // A corrupt JPEG may decode partly; it never grows past the limit.
    if (const auto thumb = WallpaperPresets::loadThumbnail((folder / "corrupt.jpg").string(), 240)) {
        EXPECT_LE(std::max(thumb->width(), thumb->height()), 240);
    }
}

TEST(WallpaperPresetsTest, ACachedThumbnailComesBackAtOnceWithoutItsCompletion) {
    TemporaryFolder folder;
    const std::string path = (folder / "wall.png").string();
    writeBytes(path, encoded(filled(1920, 1080), "PNG"));

    int firstCalls = 0;
    std::optional<QImage> loaded;
    EXPECT_FALSE(WallpaperPresets::thumbnail(path, 120, [&](std::optional<QImage> image) {
        ++firstCalls;
        loaded = std::move(image);
    }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstCalls > 0; }, 60000));
    ASSERT_TRUE(loaded);
    // Asked for at 120, made at twice that in pixels.
    EXPECT_EQ(loaded->size(), QSize(240, 135));

    bool secondCalled = false;
    const auto cached = WallpaperPresets::thumbnail(path, 120, [&](std::optional<QImage>) { secondCalled = true; });
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->size(), QSize(240, 135));
    // Lets a completion that was queued after all run before the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(secondCalled);

    // A picture that cannot be made is reported as none and not cached.
    const std::string bad = (folder / "bad.png").string();
    writeBytes(bad, "not a picture");
    int badCalls = 0;
    // Starts true, so the check passes only if the completion has set it.
    bool badHadImage = true;
    EXPECT_FALSE(WallpaperPresets::thumbnail(bad, 120, [&](std::optional<QImage> image) {
        ++badCalls;
        badHadImage = image.has_value();
    }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return badCalls > 0; }, 60000));
    EXPECT_FALSE(badHadImage);
    // A second try runs its completion again, which a cached result would not do.
    EXPECT_FALSE(WallpaperPresets::thumbnail(bad, 120, [&](std::optional<QImage>) { ++badCalls; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return badCalls > 1; }, 60000));
}
