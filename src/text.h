// Small text helpers over UTF-8.
#pragma once

#include <string>
#include <string_view>

// Trims white space from both ends: the ASCII blanks and tabs and every other
// Unicode space character (U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000).
std::string_view trimSpace(std::string_view s);
// Lower-cases ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters;
// other bytes pass through unchanged.
std::string toLower(std::string_view s);
bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
// ASCII-only case-insensitive equality, as JSON keys are matched.
bool equalFold(std::string_view a, std::string_view b);
