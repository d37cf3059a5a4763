// Platform restart through the restart utility PsReviver beside the host program.
#pragma once

#include "LoadableModules/VextrelIPM/bridge/BridgeFrame.h"

#include <string>

// Starts PsReviver with the host's path, command line and process id, and returns at once; the
// flag changes nothing. Failures are logged; the terminal keeps running. True when it started.
QXLD_API bool QXLD_RestartPlatform(int flag);
QXLD_API void QXLD_RestartTerminal();

namespace VextrelApplication::Bridge {

// The command line in double quotes, each double quote inside it preceded by a backslash: the
// form PsReviver's request is written in for the log.
std::wstring formatRestartCommandLine(const std::wstring& commandLine);
// The restart program QXLD_RestartPlatform starts: PsReviver beside the host program.
std::wstring restartProgramPath();

} // namespace VextrelApplication::Bridge
