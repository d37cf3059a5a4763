// Platform restart through the restart utility PsReviver beside the host program.
#pragma once

#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"
#include "lib_vextrel/platform/QXLD_Restart.h"

#include <string>

namespace VextrelApplication::Bridge {

// The command line in double quotes, each double quote inside it preceded by a backslash: the
// form PsReviver's request is written in for the log.
std::wstring formatRestartCommandLine(const std::wstring& commandLine);
// The restart program QXLD_RestartPlatform starts: PsReviver beside the host program.
std::wstring restartProgramPath();

} // namespace VextrelApplication::Bridge
