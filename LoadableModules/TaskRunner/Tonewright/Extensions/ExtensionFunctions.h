// The functions of the scripts' five extension modules.
#pragma once

namespace Tonewright {

// Gives the extension modules all their functions (setExtensionFunctionTables); once per process
// before the first interpreter imports them, by the program that runs voice applications.
void installExtensionFunctions();

} // namespace Tonewright
