// Growable arrays with a hidden header (count, element size, capacity, growth step: four 16-bit
// fields) that double as zero-terminated growable strings, and small text utilities.
//
// An append that would pass the 16-bit count or capacity, or whose allocation fails, fails:
// it returns null and leaves the array as it was (still owned by the caller).
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

// A new empty array; capacity and growth step are both initialCapacity (0 counts as 1).
void* VUTILS_arrayCreate(uint16_t elementSize, uint16_t initialCapacity);
// Appends count elements of data (null: zeroed elements); a negative count c is string mode with
// -c-1 elements, keeping one terminating zero element at the end. The array, possibly moved.
void* VUTILS_arrayAppend(void* array, const void* data, int16_t count);
// Element count (a string's includes the terminator); 0 for null.
uint16_t VUTILS_arrayCount(const void* array);
void VUTILS_arrayClear(void* array);
void VUTILS_arrayFree(void* array);
// Appends length characters (negative: the whole text) in string mode; a null array is created
// first (capacity the larger of length + 2 and 32). Element size is sizeof(wchar_t).
wchar_t* VUTILS_wstrAppend(wchar_t* array, const wchar_t* text, int16_t length);
// The same for narrow text (capacity the larger of length + 1 and 32).
char* VUTILS_strAppend(char* array, const char* text, int16_t length);

// memmove: correct for overlapping ranges; returns destination.
void* VUTILS_memCopy(void* destination, const void* source, size_t count);
// Removes carriage returns and line feeds before end (null: before the terminator).
char* VUTILS_trimLineEnd(char* text, char* end);

// flags bit 0: walk backward from text down to stop; bit 1: brackets do not count.
enum : uint32_t { VUTILS_FIND_BACKWARD = 0x1, VUTILS_FIND_IGNORE_BRACKETS = 0x2 };
// The first delimiter at bracket level 0 outside double quotes, or null; stop null: the terminator
// (forward only).
const wchar_t* VUTILS_wfindDelimiter(const wchar_t* text, uint32_t flags, const wchar_t* stop,
                                     wchar_t delimiter1, wchar_t delimiter2);
const char* VUTILS_findDelimiter(const char* text, uint32_t flags, const char* stop, char delimiter1,
                                 char delimiter2);

// Decodes backslash escapes in place (\" \' \\ \f \n \r \t \xHH \ddd); a decoded 0 becomes 255.
char* VUTILS_decodeEscapes(char* text);
// The wide form; the decoded character count into *count (may be null).
wchar_t* VUTILS_wdecodeEscapes(wchar_t* text, uint32_t* count);

} // extern "C"
