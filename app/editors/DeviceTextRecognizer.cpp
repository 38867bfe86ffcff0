/*
 * Turns a picture into lines of text by handing its pixels to the platform's recognizer with a
 * language list fixed at construction.
 */
#include "DeviceTextRecognizer.h"

#include "platform/ocr/TextRecognition.h"

namespace brimlark {

DeviceTextRecognizer::DeviceTextRecognizer(std::string localeIdentifier) {
    // The given locale goes ahead of English; "de_DE" gives {"de_DE", "en-US"}, an empty one just
    // {"en-US"}.
    if (!localeIdentifier.empty()) languages_.push_back(std::move(localeIdentifier));
    languages_.push_back("en-US");
}

std::vector<QString> DeviceTextRecognizer::recognizeLines(const QImage& image) {
    // The cast below reads pixels as 32-bit words, so other formats are converted first.
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    const auto lines = platform::recognizeTextLinesInPixels(reinterpret_cast<const std::uint32_t*>(pixels.constBits()),
                                                            pixels.width(), pixels.height(),
                                                            static_cast<int>(pixels.bytesPerLine()), languages_);
    std::vector<QString> texts;
    texts.reserve(lines.size());
    for (const auto& line : lines) texts.push_back(QString::fromStdString(line.text));
    return texts;
}

} // namespace brimlark
