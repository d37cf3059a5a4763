// Bounded copies of text into fixed buffers: the terminal library's fields and the bridge
// functions' results. The voice-client module's bridge frame implements them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace VextrelApplication::Bridge {

// Copies text into a caller's field of capacity elements: at most capacity - 1 characters and a
// terminator; nothing when capacity is 0. Returns the characters copied.
std::size_t copyBounded(wchar_t* field, std::size_t capacity, std::wstring_view text) noexcept;
// The same for a narrow UTF-8 field: the cut never splits a character's byte sequence.
std::size_t copyBoundedUtf8(char* field, std::size_t capacity, std::string_view utf8) noexcept;
std::size_t copyBoundedUtf8(char* field, std::size_t capacity, const std::wstring& text);

} // namespace VextrelApplication::Bridge
