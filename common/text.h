// Small routines on zero-terminated single-byte texts (code page 1250).
//
// They work in place on caller-owned buffers, never allocate, and compare byte
// for byte, case-sensitively (but EqualIgnoringCase). Positions and lengths are signed 16-bit.
// Every routine that changes a text assumes its buffer is large enough for the result.
#pragma once

#include <cstdint>
#include <string_view>

namespace nuv {

// dest = first followed by second. dest may be first itself.
char* JoinTexts(char* dest, const char* first, const char* second);

// Index of the first occurrence of pattern in text; -1 if none or if pattern is empty.
int16_t FindText(const char* text, const char* pattern);

// Removes count characters at position; nothing unless count > 0 and position
// lies inside the text. A count that reaches past the end cuts the text at position.
char* DeleteChars(char* text, int16_t position, int16_t count);

// Puts insertion before the character at position (at the end: appends); nothing
// unless insertion is not empty and 0 <= position <= the text's length.
char* InsertText(char* text, int16_t position, const char* insertion);

// Replaces the first occurrence of oldText by newText; unchanged when there is none.
char* ReplaceFirst(char* text, const char* oldText, const char* newText);

// 1 if the text is empty or only blanks (character 32), else 0.
int16_t IsBlank(const char* text);

// Whether a and b are the same text when ASCII letters are taken in either case
// (a command word, a file name on a system that ignores case).
bool EqualIgnoringCase(std::string_view a, std::string_view b);

} // namespace nuv
