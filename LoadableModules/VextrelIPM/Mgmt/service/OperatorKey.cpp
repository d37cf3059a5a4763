// The check of an operator's key.
#include "LoadableModules/VextrelIPM/Mgmt/service/OperatorKey.h"

#include <algorithm>

namespace Vextrel {

namespace {

// Digits of 2^32 - 1, the largest key a name's hash gives.
constexpr std::size_t MAX_KEY_DIGITS = 10;

template <typename Char> bool isKey(std::basic_string_view<Char> key) {
    return !key.empty() && key.size() <= MAX_KEY_DIGITS &&
           std::all_of(key.begin(), key.end(), [](Char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool isOperatorKey(std::string_view key) {
    return isKey(key);
}

bool isOperatorKey(std::wstring_view key) {
    return isKey(key);
}

} // namespace Vextrel
