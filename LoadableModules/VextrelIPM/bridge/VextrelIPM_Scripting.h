// Scripting methods, the voice-module switch and the unique map insert of the pairing functions.
#pragma once

#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_Scripting.h"

#include <map>
#include <string>

namespace VextrelApplication::Bridge {

// Inserts the pair; a key already present logs and throws std::runtime_error.
void insertUniqueMapEntry(std::map<std::wstring, std::wstring>& map, const std::wstring& key,
                          const std::wstring& value);

} // namespace VextrelApplication::Bridge
