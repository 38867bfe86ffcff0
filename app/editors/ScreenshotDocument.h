#pragma once
// The file one screenshot editor saves to, and whether it holds unsaved edits.

#include <QImage>

#include <filesystem>
#include <functional>
#include <optional>

namespace brimlark {

class ScreenshotDocument {
public:
    // Error code when the image cannot be encoded as PNG (domain "Brimlark.Screenshot").
    static constexpr long kNoImageDataErrorCode = 517;

    explicit ScreenshotDocument(std::filesystem::path url) : url(std::move(url)) {}

    std::filesystem::path url;
    bool hasUnsavedChanges = false;
    // After each successful save; the editor window refreshes its title and status line.
    std::function<void()> onStateChanged;

    // Writes `image` as PNG to `to`, or to `url` when none is given. The PNG goes to a
    // temporary file beside the target that replaces it only once complete, so a failure
    // leaves the old file whole. On success `url` becomes the target and the document is
    // clean. Throws brimlark::Error; the document is then unchanged.
    void save(const QImage& image, const std::optional<std::filesystem::path>& to = std::nullopt);
};

} // namespace brimlark
