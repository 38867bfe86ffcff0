#include "ScreenshotDocument.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/FileReplacement.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>

namespace brimlark {

void ScreenshotDocument::save(const QImage& image, const std::optional<std::filesystem::path>& to) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (image.isNull() || !writer.write(image) || png.isEmpty())
        throw Error("Brimlark.Screenshot", kNoImageDataErrorCode, "The image could not be turned into PNG data.");

    const std::filesystem::path target = to.value_or(url);
    FileReplacement replacement(target, {.tag = "edited"});
    replacement.write(std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
    replacement.commit();

    url = target;
    hasUnsavedChanges = false;
    if (onStateChanged) onStateChanged();
}

} // namespace brimlark
