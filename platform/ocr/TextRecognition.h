#pragma once
// Text recognition in an image with tesseract, line by line.

#include <cstdint>
#include <string>
#include <vector>

namespace brimlark::platform {

inline constexpr const char* kTextRecognitionErrorDomain = "Brimlark.TextRecognition";
enum TextRecognitionErrorCode { textImageUnreadable = 1, textEngineUnavailable = 2 };

struct RecognizedTextLine {
    std::string text;
    float confidence = 0;  // 0 to 1
    // Normalised to the image (0 to 1), origin at its lower-left corner, y up;
    // x and y are the box's lower-left corner.
    double x = 0, y = 0, width = 0, height = 0;
};

// The tesseract language names for locale or language identifiers ("en-US",
// "de_DE", "fr"), in order, without repeats, keeping only installed ones;
// "eng" when none is installed.
std::vector<std::string> tesseractLanguages(const std::vector<std::string>& identifiers);

// The lines of the file's first image, in the engine's order, without empty ones.
// Throws brimlark::Error: textImageUnreadable when the file is missing or no image
// leptonica reads, textEngineUnavailable when tesseract cannot start.
std::vector<RecognizedTextLine> recognizeTextLines(const std::string& imagePath,
                                                   const std::vector<std::string>& languageIdentifiers);

// The same for a picture in memory: `rows` holds `height` rows of `width` pixels, each pixel
// four bytes 0xAARRGGBB in native order (alpha ignored), rows `bytesPerLine` apart. Throws
// textImageUnreadable for an empty picture, textEngineUnavailable as above.
std::vector<RecognizedTextLine> recognizeTextLinesInPixels(const std::uint32_t* rows, int width, int height,
                                                           int bytesPerLine,
                                                           const std::vector<std::string>& languageIdentifiers);

} // namespace brimlark::platform
