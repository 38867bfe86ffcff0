/*
 * Encodes the picture in memory first and writes it afterwards, so a picture that cannot be
 * encoded throws before a byte reaches the new file.
 */
#include "MediaToolPictures.h"

#include "platform/foundation/Error.h"

#include <QBuffer>

#include <iostream>

namespace brimlark {

std::string pngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) throw Error("Brimlark.Media", 2, "Cannot encode the picture as PNG.");
    return bytes.toStdString();
}

void writePng(const QImage& image, NewFile& file) {
    file.write(pngBytes(image));
    // The file gets its name only after its bytes are written.
    std::cout << file.land().string() << " " << image.width() << "x" << image.height() << "\n";
}

} // namespace brimlark
