#pragma once
// Recognises the text in a picture, for the canvas's text-extraction tool. The real
// recogniser runs on the device; tests give a scripted one.

#include <QImage>
#include <QString>

#include <vector>

namespace brimlark {

class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;
    // The recognised lines in reading order (an empty list when there is no text).
    // Throws brimlark::Error when recognition fails. Blocks: called on a worker
    // thread, so it must be thread-safe.
    virtual std::vector<QString> recognizeLines(const QImage& image) = 0;
};

} // namespace brimlark
