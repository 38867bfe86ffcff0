/*
 * Puts pictures, file lists and plain text on the desktop's clipboard through Qt, or into the
 * fields of an in-memory fake. Both implementations decode picture files with readImage, which
 * opens them through openNamedFile, and go on to their own copyImage only once the picture has
 * been read. Every copy replaces the former content whole, so kinds from two copies never mix.
 */
#include "Clipboard.h"
#include "NamedFile.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QUrl>

namespace brimlark::platform {

namespace {
QImage readImage(const std::filesystem::path& path) {
    // Declared before the reader, which only borrows its address: the file has to stay open until
    // the read is done.
    QFile file;
    return openNamedFile(file, path) ? QImageReader(&file).read() : QImage();
}

class QtClipboard final : public Clipboard {
public:
    bool copyImageFile(const std::filesystem::path& imageFile) override {
        const QImage image = readImage(imageFile);
        if (image.isNull()) return false;
        copyImage(image);
        return true;
    }

    void copyImage(const QImage& image) override {
        auto* data = new QMimeData;
        data->setImageData(image);
        QGuiApplication::clipboard()->setMimeData(data);  // takes ownership, replacing all earlier content
    }

    void copyFiles(const std::vector<std::filesystem::path>& files) override {
        QList<QUrl> urls;
        QByteArray gnome("copy");
        for (const auto& file : files) {
            const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
            urls.append(url);
            gnome.append('\n').append(url.toEncoded());
        }
        auto* data = new QMimeData;
        data->setUrls(urls);
        data->setData("x-special/gnome-copied-files", gnome);
        QGuiApplication::clipboard()->setMimeData(data);
    }

    void copyText(const QString& text) override {
        auto* data = new QMimeData;
        data->setText(text);
        QGuiApplication::clipboard()->setMimeData(data);
    }
};
} // namespace

Clipboard& systemClipboard() {
    static QtClipboard clipboard;
    return clipboard;
}

bool FakeClipboard::copyImageFile(const std::filesystem::path& imageFile) {
    const QImage read = readImage(imageFile);
    if (read.isNull()) return false;
    copyImage(read);
    return true;
}

void FakeClipboard::copyImage(const QImage& copied) {
    image = copied;
    // The other kinds are emptied so that one at most is set, as on a real clipboard after a copy.
    files.clear();
    text = QString();
    ++writes;
}

void FakeClipboard::copyFiles(const std::vector<std::filesystem::path>& copied) {
    image = QImage();
    files = copied;
    text = QString();
    ++writes;
}

void FakeClipboard::copyText(const QString& copied) {
    image = QImage();
    files.clear();
    text = copied;
    ++writes;
}

} // namespace brimlark::platform
