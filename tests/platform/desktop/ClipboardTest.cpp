/*
 * Writes pictures, files and text to the system clipboard and reads them back through Qt, to check
 * that each copy replaces whatever was there before. Both tests build a QGuiApplication before
 * they touch the clipboard, since Qt's clipboard needs one. The recording fake is held to the same
 * replacing rule.
 */
#include "platform/desktop/Clipboard.h"
#include "support/TemporaryFolder.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

using namespace brimlark;

TEST(SystemClipboard, HoldsExactlyThePictureOrTheFilesLastCopied) {
    int argc = 1;
    char name[] = "test";
    // QGuiApplication refers to argc and argv for as long as it lives, so they are locals declared
    // before it and destroyed after it.
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    const brimlark::testing::TemporaryFolder folder("clipboard");
    QImage picture(12, 7, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const auto png = folder / "shot.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(png.string())));
    platform::Clipboard& clipboard = platform::systemClipboard();

    ASSERT_TRUE(clipboard.copyImageFile(png));
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(12, 7));
    EXPECT_FALSE(clipboard.copyImageFile(folder / "missing.png"));
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(12, 7));  // untouched

    QImage edited(5, 3, QImage::Format_RGB32);
    edited.fill(Qt::red);
    clipboard.copyImage(edited);
    // QImage equality also compares the pixel format, so the picture read back is first converted
    // to the format of the one copied.
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), edited);

    clipboard.copyFiles(std::vector<std::filesystem::path>{folder / "a movie.mp4"});
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->hasImage());
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls()[0].toLocalFile().toStdString(), (folder / "a movie.mp4").string());
    // GNOME's file manager reads this format: the word copy, a newline, then file URIs. The slash
    // is exempt from encoding, so "a movie.mp4" becomes "a%20movie.mp4" while the path keeps its
    // separators.
    EXPECT_EQ(data->data("x-special/gnome-copied-files"),
              QByteArray("copy\nfile://") + QUrl::toPercentEncoding(QString::fromStdString((folder / "a movie.mp4").string()), "/"));
}

TEST(SystemClipboard, TextIsCopiedAsPlainTextOnly) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    platform::Clipboard& clipboard = platform::systemClipboard();
    clipboard.copyFiles(std::vector<std::filesystem::path>{"/tmp/a.mp4"});

    // The tags would tempt a rich-text guess, yet the text must come back unchanged and without an
    // HTML form.
    const QString link = "https://example.com/v/<b>1</b>";
    clipboard.copyText(link);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), link);
    EXPECT_FALSE(data->hasUrls());
    EXPECT_FALSE(data->hasHtml());

    platform::FakeClipboard fake;
    fake.copyFiles(std::vector<std::filesystem::path>{"/tmp/a.mp4"});
    fake.copyText(link);
    EXPECT_EQ(fake.text, link);
    EXPECT_TRUE(fake.files.empty());
    // Both copies count as writes, although only the text is left.
    EXPECT_EQ(fake.writes, 2);
}
