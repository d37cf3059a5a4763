// Lookup of exported functions in a loaded library (a dlopen handle). An export by ordinal n
// is the symbol named "#n".
#pragma once

#include <string>

namespace DidaruzuDovodoro::OSIL {

using ModuleHandle = void*;

// Address of the export; throws std::runtime_error "getProcAddress failed to find an address
// for '<name>' Win err = <code>" when the library lacks it (also for a null handle).
void* getProcAddress(ModuleHandle module, const std::wstring& name);

// Address of the export with that ordinal; throws std::runtime_error "getProcAddress failed to
// find an address for ordinal '<n>' Win error = <code>" when there is none.
void* getProcAddress(ModuleHandle module, unsigned ordinal);

} // namespace DidaruzuDovodoro::OSIL
