// The process-wide socket-layer start and clean-up the module loader calls between its start-up
// phases. Linux sockets need no start, so this is a counted stand-in keeping the version check.
#pragma once

#include <cstdint>

// Starts socket support version 2.2 for the process. Throws std::runtime_error "Failed to
// initialize WinSock" when the start fails and "Version of WinSock is not acceptable" when the
// version obtained is not exactly 2.2.
void startWinSock();

// Ends one successful start; does nothing when none is outstanding.
void cleanupWinSock();
