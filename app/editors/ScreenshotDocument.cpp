#include "ScreenshotDocument.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/FileReplacement.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>

#include <cerrno>

namespace brimlark {

namespace {

// A file someone marked read-only stays as it is, even where the folder would let a new file
// take its place.
void refuseReadOnlyTarget(const std::filesystem::path& target) {
    if (isMarkedReadOnly(target)) throw Error::fromErrno(EACCES, "Could not write " + target.filename().string());
}

} // namespace

void ScreenshotDocument::save(const QImage& image, const std::optional<std::filesystem::path>& to) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (image.isNull() || !writer.write(image) || png.isEmpty())
        throw Error("Brimlark.Screenshot", kNoImageDataErrorCode, "The image could not be turned into PNG data.");

    const std::filesystem::path target = to.value_or(url);
    refuseReadOnlyTarget(target);
    FileReplacement replacement(target, {.tag = "edited"});
    replacement.write(std::string_view(png.constData(), static_cast<std::size_t>(png.size())));
    replacement.commit();

    url = target;
    hasUnsavedChanges = false;
    if (onStateChanged) onStateChanged();
}

} // namespace brimlark
