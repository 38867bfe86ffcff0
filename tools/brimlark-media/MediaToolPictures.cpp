#include "MediaToolPictures.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Error.h"

#include <QBuffer>

#include <iostream>

namespace brimlark {

void writePng(const QImage& image, const std::string& path) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) throw Error("Brimlark.Media", 2, "Cannot encode the picture as PNG.");
    writeFileAtomically(path, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    std::cout << path << " " << image.width() << "x" << image.height() << "\n";
}

} // namespace brimlark
