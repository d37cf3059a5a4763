// What the scripting JSON parser throws for any malformed input: no text, no position, and on
// purpose not a std::exception.
#pragma once

namespace ScriptingInterface {

class JsonParseException {};

} // namespace ScriptingInterface
