// String search and tokenizers of the terminal library, and the two scanners of speech text
// preparation.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <string>
#include <vector>

extern "C" {

// First occurrence of pattern comparing lower-cased characters; null when none or pattern empty.
const wchar_t* STR_wcsistr(const wchar_t* text, const wchar_t* pattern);
const char* STR_stristr(const char* text, const char* pattern);

// Re-entrant tokenizer: a null text continues from *save; the delimiters after a token are
// overwritten with terminators and *save points behind them (null at the end of the text).
char* STR_strtok_r(char* text, const char* delimiters, char** save);
wchar_t* STR_wcstok_r(wchar_t* text, const wchar_t* delimiters, wchar_t** save);

// True when the text starts with a complete speech tag ("<RP>", "</NOSPELL>", ...).
bool TEXT_startsWithTag(const wchar_t* text);
// Whether the word at *cursor is a number (optional sign, at most one '.' between digits, no
// letters, no ',' before a letter or digit); *decimal (may be null) 1 with exactly one decimal
// point. A word that is not a number moves the cursor to the next blank or tag start.
bool TEXT_scanNumberWord(const wchar_t** cursor, int32_t* decimal);

} // extern "C"

// Clears out, then appends the pieces between separator characters; a terminator character ends
// the last piece. Consecutive separators give empty pieces; an empty text one empty piece.
void STR_split(const char* text, const char* separators, const char* terminators,
               std::vector<std::string>* out);
