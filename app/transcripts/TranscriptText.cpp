/*
 * Trims, splits and normalises UTF-8 text by converting it to ICU's UTF-16 strings, working there
 * and converting the pieces back. Offsets count UTF-16 units but move by whole code points, so a
 * surrogate pair is never cut in half. trimmed and matchKey share trimmedBy and differ in which
 * characters they accept as an edge.
 */
#include "TranscriptText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace brimlark::transcript_text {

namespace {
icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool isLetterMarkOrDigit(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// The text between the first and the last code point that `keep` accepts.
template <class Keep>
icu::UnicodeString trimmedBy(const icu::UnicodeString& text, Keep keep) {
    int32_t begin = 0;
    int32_t end = text.length();
    while (begin < end && !keep(text.char32At(begin))) begin = text.moveIndex32(begin, 1);
    while (end > begin) {
        // end is exclusive, so the last code point starts one step before it. Text in which
        // nothing is accepted shrinks until end meets begin and gives an empty string.
        const int32_t last = text.moveIndex32(end, -1);
        if (keep(text.char32At(last))) break;
        end = last;
    }
    return icu::UnicodeString(text, begin, end - begin);
}

bool isNotWhiteSpace(UChar32 c) { return !u_isUWhiteSpace(c); }
} // namespace

std::string trimmed(std::string_view text) { return utf8(trimmedBy(unicode(text), isNotWhiteSpace)); }

std::vector<std::string> words(std::string_view text) {
    const icu::UnicodeString u = unicode(text);
    std::vector<std::string> out;
    // -1 means that no word is open. For " hi  you" a word opens at 1 and closes at 3, the second
    // space of the run is skipped, and another opens at 5.
    int32_t start = -1;
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        const bool space = u_isUWhiteSpace(u.char32At(i));
        if (space && start >= 0) {
            out.push_back(utf8(icu::UnicodeString(u, start, i - start)));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    // A word that runs to the end of the text meets no closing space in the loop, so it is added
    // here.
    if (start >= 0) out.push_back(utf8(icu::UnicodeString(u, start)));
    return out;
}

std::string matchKey(std::string_view text) {
    icu::UnicodeString u = unicode(text);
    // The root locale keeps keys the same on every computer; under Turkish rules, for instance,
    // "I" would become a dotless i. Text made only of punctuation gives an empty key.
    u.toLower(icu::Locale::getRoot());
    return utf8(trimmedBy(u, isLetterMarkOrDigit));
}

std::vector<std::string> charactersFromEnd(std::string_view text) {
    const icu::UnicodeString u = unicode(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::vector<std::string> out;
    if (U_FAILURE(status) || !characters) {
        // No break rules (ICU's data missing): code points are the best we have.
        for (int32_t end = u.length(); end > 0;) {
            const int32_t begin = u.moveIndex32(end, -1);
            out.push_back(utf8(icu::UnicodeString(u, begin, end - begin)));
            end = begin;
        }
        return out;
    }
    // The iterator refers to u instead of copying it, so u must stay alive and unchanged during
    // the walk. Empty text yields DONE at the first previous() and so no characters.
    characters->setText(u);
    for (int32_t end = characters->last(), begin = characters->previous(); begin != icu::BreakIterator::DONE;
         end = begin, begin = characters->previous())
        out.push_back(utf8(icu::UnicodeString(u, begin, end - begin)));
    return out;
}

} // namespace brimlark::transcript_text
