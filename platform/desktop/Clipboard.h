#pragma once
// The desktop's clipboard: a picture, a list of files as file managers paste
// them, or plain text. An interface, so tests can look at what was copied without a display.

#include <QImage>
#include <QString>

#include <filesystem>
#include <vector>

namespace brimlark::platform {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Replaces the clipboard's content with the picture in `imageFile`. False, and the
    // clipboard untouched, when the file cannot be read as a picture.
    virtual bool copyImageFile(const std::filesystem::path& imageFile) = 0;
    // Replaces the clipboard's content with a picture held in memory (an edited screenshot).
    virtual void copyImage(const QImage& image) = 0;
    // Replaces the clipboard's content with these files (URI list, plus the form
    // GNOME-family file managers paste).
    virtual void copyFiles(const std::vector<std::filesystem::path>& files) = 0;
    // Replaces the clipboard's content with `text` as plain text only.
    virtual void copyText(const QString& text) = 0;
};

// The application's clipboard through Qt: main thread only, with a QGuiApplication.
// On X11 the content lasts as long as the process that copied it.
Clipboard& systemClipboard();

// Keeps the last content in memory.
class FakeClipboard final : public Clipboard {
public:
    bool copyImageFile(const std::filesystem::path& imageFile) override;
    void copyImage(const QImage& image) override;
    void copyFiles(const std::vector<std::filesystem::path>& files) override;
    void copyText(const QString& text) override;

    QImage image;                              // null unless a picture is the content
    std::vector<std::filesystem::path> files;  // empty unless files are the content
    QString text;                              // null unless text is the content
    int writes = 0;                            // how often the content was replaced
};

} // namespace brimlark::platform
