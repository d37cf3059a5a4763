// What an operator's key is: the decimal text of a 32-bit number, as the server's commands carry
// it and as a name's hash gives it. The key names the operator's folder ("vextrel\oper\<key>").
#pragma once

#include <string_view>

namespace Vextrel {

// One to ten ASCII digits: a text that cannot change what a path it is joined to does.
bool isOperatorKey(std::string_view key);
bool isOperatorKey(std::wstring_view key);

} // namespace Vextrel
