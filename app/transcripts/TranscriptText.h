#pragma once
// Unicode rules the transcript code shares, on UTF-8 text. Invalid UTF-8 comes
// back with U+FFFD in place of the bad bytes, so results always encode as JSON.

#include <string>
#include <string_view>
#include <vector>

namespace brimlark::transcript_text {

// Without white space or line breaks (the Unicode White_Space set: blanks,
// no-break space, tabs, CR, LF, NEL, U+2028, U+2029 …) at either end.
std::string trimmed(std::string_view text);

// The pieces between runs of white space or line breaks; punctuation stays
// attached to its word.
std::vector<std::string> words(std::string_view text);

// The text in lower case without the characters at either end that are not
// letters, marks or digits; inner punctuation stays ("Don't!" -> "don't").
std::string matchKey(std::string_view text);

// The text's user-perceived characters (grapheme clusters), last first.
std::vector<std::string> charactersFromEnd(std::string_view text);

} // namespace brimlark::transcript_text
