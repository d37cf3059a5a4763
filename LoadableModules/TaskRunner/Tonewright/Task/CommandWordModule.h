// The source text of the built-in script module "commandword": the entry methods and link
// conditions of the command-word dialog's nodes.
#pragma once

namespace Tonewright {

extern const char* const COMMAND_WORD_MODULE_NAME;
extern const char* const COMMAND_WORD_MODULE_SOURCE;

} // namespace Tonewright
