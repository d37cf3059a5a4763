// The module a script file name stands for: "Main.py" is module "Main".
#pragma once

#include <optional>
#include <string>

namespace Tonewright {

// The name without its extension when it holds no '/' or '\', has a '.' after its first
// character, and ends (ignoring case) in ".py", ".pyc" or ".pyo"; otherwise none.
std::optional<std::string> getScriptModuleName(const std::string& fileName);

} // namespace Tonewright
