/*
 * Turns a picture, from a file or from memory, into recognised lines with boxes scaled to its
 * size. Both public entries check their input, bring the picture into a leptonica Pix they own and
 * lend it to recognizePix, which starts a new engine for the call and copies the results out
 * before the engine goes. The wanted languages pass through tesseractLanguages, which keeps those
 * whose data file is on disk. Calls share just the name table and the one-time silencing of
 * leptonica, but each leaves its OpenMP settings on the calling thread.
 */
#include "TextRecognition.h"

#include "platform/foundation/Error.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>

namespace brimlark::platform {

namespace {

// An empty TESSDATA_PREFIX counts as unset. The folder serves the check for installed languages;
// recognizePix gives the engine no path, so both must arrive at the same place.
std::string tessdataFolder() {
    const char* prefix = std::getenv("TESSDATA_PREFIX");
    return prefix && *prefix ? prefix : "/usr/share/tesseract-ocr/5/tessdata";
}

// ISO 639-1 codes to tesseract's data names, for the languages Debian packages.
std::string tesseractName(const std::string& identifier) {
    static const std::map<std::string, std::string> names = {
        {"en", "eng"}, {"de", "deu"}, {"fr", "fra"}, {"es", "spa"}, {"it", "ita"}, {"pt", "por"},
        {"nl", "nld"}, {"sv", "swe"}, {"da", "dan"}, {"nb", "nor"}, {"no", "nor"}, {"fi", "fin"},
        {"pl", "pol"}, {"cs", "ces"}, {"ru", "rus"}, {"uk", "ukr"}, {"ja", "jpn"}, {"ko", "kor"},
        {"zh", "chi_sim"}, {"tr", "tur"}, {"el", "ell"}, {"hu", "hun"}, {"ro", "ron"}};
    // Cuts at the first separator: "de_DE.UTF-8" gives "de". Without one, find_first_of returns
    // npos and the whole identifier stays.
    std::string language = identifier.substr(0, identifier.find_first_of("_-.@"));
    std::transform(language.begin(), language.end(), language.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    const auto it = names.find(language);
    // Empty means an unknown language, which tesseractLanguages skips.
    return it == names.end() ? std::string() : it->second;
}

// pixDestroy wants the pointer's address so that it can null it; here it nulls the deleter's own
// copy.
struct PixOwner {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};

// Declared ahead for the public functions, which come before its body.
std::vector<RecognizedTextLine> recognizePix(Pix* image, const std::vector<std::string>& languageIdentifiers);

Error unreadable() {
    return Error(kTextRecognitionErrorDomain, textImageUnreadable, "The image could not be read.");
}

} // namespace

std::vector<std::string> tesseractLanguages(const std::vector<std::string>& identifiers) {
    std::vector<std::string> languages;
    for (const auto& identifier : identifiers) {
        const std::string name = tesseractName(identifier);
        std::error_code ignored;
        // Different identifiers can share a name: "nb" and "no" both give "nor", which is kept
        // once. With the error code passed, a missing folder reads as not installed instead of
        // throwing.
        if (name.empty() || std::find(languages.begin(), languages.end(), name) != languages.end() ||
            !std::filesystem::is_regular_file(tessdataFolder() + "/" + name + ".traineddata", ignored))
            continue;
        languages.push_back(name);
    }
    // Added without looking for its file: if that is missing too, Init fails in recognizePix and
    // the caller gets textEngineUnavailable.
    if (languages.empty()) languages.push_back("eng");
    return languages;
}

std::vector<RecognizedTextLine> recognizeTextLines(const std::string& imagePath,
                                                   const std::vector<std::string>& languageIdentifiers) {
    // leptonica reports unreadable files on standard error, which is the helper's failure line.
    static std::once_flag quiet;
    std::call_once(quiet, [] { setMsgSeverity(L_SEVERITY_NONE); });

    struct stat info {};
    // Checked before leptonica opens the path, since opening a pipe could block. A link is
    // followed to its target.
    if (::stat(imagePath.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) throw unreadable();
    std::unique_ptr<Pix, PixOwner> image(pixRead(imagePath.c_str()));  // the first image of a multi-image file
    if (!image || pixGetWidth(image.get()) <= 0 || pixGetHeight(image.get()) <= 0) throw unreadable();
    // A palette picture holds indices, not colours. The new picture is made before reset frees the
    // old one it is read from; a failure gives null, caught below.
    if (pixGetColormap(image.get())) image.reset(pixRemoveColormap(image.get(), REMOVE_CMAP_BASED_ON_SRC));
    if (!image) throw unreadable();
    return recognizePix(image.get(), languageIdentifiers);
}

std::vector<RecognizedTextLine> recognizeTextLinesInPixels(const std::uint32_t* rows, int width, int height,
                                                           int bytesPerLine,
                                                           const std::vector<std::string>& languageIdentifiers) {
    // Rows may be longer than their pixels, and the padding is then skipped, but never shorter.
    if (!rows || width <= 0 || height <= 0 || bytesPerLine < width * 4) throw unreadable();
    std::unique_ptr<Pix, PixOwner> image(pixCreate(width, height, 32));
    if (!image) throw unreadable();
    const auto* bytes = reinterpret_cast<const unsigned char*>(rows);
    for (int y = 0; y < height; ++y) {
        // The distance between rows is in bytes, so the step is taken on a byte pointer, widened
        // first so that a large picture's offset does not overflow int.
        const auto* row = reinterpret_cast<const std::uint32_t*>(bytes + static_cast<std::ptrdiff_t>(y) * bytesPerLine);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t argb = row[x];
            l_uint32 pixel = 0;
            // 0xFF336699 gives red 0x33, green 0x66 and blue 0x99. leptonica has its own order
            // within a pixel, so the value is composed anew, not copied.
            composeRGBPixel((argb >> 16) & 0xff, (argb >> 8) & 0xff, argb & 0xff, &pixel);
            pixSetPixel(image.get(), x, y, pixel);
        }
    }
    return recognizePix(image.get(), languageIdentifiers);
}

namespace {

// Borrows `image`, which must live until the return. A picture without text gives an empty list,
// not an error.
std::vector<RecognizedTextLine> recognizePix(Pix* image, const std::vector<std::string>& languageIdentifiers) {
    std::string languages;
    // The engine takes several languages joined by a plus: "en-US" and "de" become "eng+deu" when
    // both are installed.
    for (const auto& name : tesseractLanguages(languageIdentifiers)) languages += (languages.empty() ? "" : "+") + name;
    // The engine's OpenMP workers spin against each other when the cores are taken (a recording,
    // an export): one thread per recognition reads a page in about a second however busy the
    // machine is, where a team of them took half a minute. The engine asks for its teams' sizes
    // outright, which only dynamic adjustment bounds: with it on, a team is never larger than
    // this thread's own count of one. Both settings belong to the calling thread alone.
    omp_set_num_threads(1);
    omp_set_dynamic(1);
    tesseract::TessBaseAPI api;
    api.SetVariable("debug_file", "/dev/null");  // its notes ("Estimating resolution") stay off standard error
    if (api.Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
        throw Error(kTextRecognitionErrorDomain, textEngineUnavailable, "Text recognition is not available.");
    // Set again so that recognition runs with it whatever Init did to the settings.
    api.SetVariable("debug_file", "/dev/null");
    api.SetImage(image);
    if (api.Recognize(nullptr) != 0)
        throw Error(kTextRecognitionErrorDomain, textEngineUnavailable, "Text recognition failed.");

    // Held as doubles so that the divisions below keep their fractions.
    const double width = pixGetWidth(image);
    const double height = pixGetHeight(image);
    std::vector<RecognizedTextLine> lines;
    // Declared after `api` and so destroyed before it: the iterator reads results the engine
    // holds.
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return lines;
    do {
        std::unique_ptr<char[]> raw(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        // In a do-while, `continue` goes to the condition, so the iterator still moves on.
        if (!raw) continue;
        std::string text = raw.get();
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.erase(text.begin());
        int left = 0, top = 0, right = 0, bottom = 0;
        if (text.empty() || !it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
        // The engine measures down from the top, so y is flipped: in a picture 400 high, top 200
        // and bottom 300 give y 0.25 and height 0.25. Confidence comes as a percentage, 87
        // becoming 0.87.
        lines.push_back(RecognizedTextLine{
            .text = std::move(text),
            .confidence = std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f),
            .x = left / width,
            .y = 1.0 - bottom / height,
            .width = (right - left) / width,
            .height = (bottom - top) / height,
        });
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

} // namespace

} // namespace brimlark::platform
