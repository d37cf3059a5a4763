// The PMS message types of the host-link node "Harborstaple" (the transfer statuses and the
// reply messages are the terminal command's, TerminalCommand.h; the start-up ready message is
// PMS_STARTUP_READY, STARTUP.h).
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalCommand.h"
#include "lib_vextrel/STARTUP/STARTUP.h"

#include <cstdint>

namespace Vextrel {

// PMS name of the host-link main thread's node.
inline constexpr const char* HOST_LINK_NODE_NAME = "Harborstaple";

// Message types to the node (data: none, or one 4-byte park token).
inline constexpr uint16_t PMS_MSG_HC_SHUTDOWN = 1005;
inline constexpr uint16_t PMS_MSG_HC_CALL_HOME = 1017;
inline constexpr uint16_t PMS_MSG_HC_TERMINAL_COMMAND = 1018; // token of a shared TerminalCommand
inline constexpr uint16_t PMS_MSG_HC_PROPERTIES_REPORT = 1020;
inline constexpr uint16_t PMS_MSG_HC_PROPERTIES_REPORT_ALT = 1021;
inline constexpr uint16_t PMS_MSG_HC_NETWORK_REPORT = 1022;
inline constexpr uint16_t PMS_MSG_HC_NETWORK_REPORT_ALT = 1023;
inline constexpr uint16_t PMS_MSG_HC_BATTERY_REPORT = 1024;
inline constexpr uint16_t PMS_MSG_HC_DC_POWER_REPORT = 1025;
inline constexpr uint16_t PMS_MSG_ACTION_COMMAND = 1026;

} // namespace Vextrel
