// The source text of the built-in helper module _pyrex_util: the scripts' worker threads and the
// importer of modules kept in an attached script archive ("python.bin").
#pragma once

namespace Tonewright {

extern const char* const PYREX_UTIL_SOURCE;

} // namespace Tonewright
