// What crosses the host link: the transfer statuses of one exchange with the server and the PMS
// message types of the host-link node "Harborstaple" and of the nodes that talk to it.
#pragma once

#include <cstdint>

namespace Vextrel {

// Result of one exchange with the server; TRANSFER_FAILURE is also a command's initial status.
constexpr int32_t TRANSFER_SUCCESS = 1;
constexpr int32_t TRANSFER_FAILURE = -100;
constexpr int32_t TRANSFER_SYSTEM_ERR = -101;
constexpr int32_t TRANSFER_FILE_NOT_FOUND_ERR = -103;
constexpr int32_t TRANSFER_TIMEOUT_ERR = -105;
constexpr int32_t TRANSFER_ABORTED = -110;
constexpr int32_t TRANSFER_HOST_NOT_REACHABLE = -115;
constexpr int32_t TRANSFER_FORBIDDEN = -120;

// PMS name of the host-link main thread's node.
constexpr const char* HOST_LINK_NODE_NAME = "Harborstaple";

// Message types (data: none, or one 4-byte park token).
constexpr uint16_t PMS_MSG_HC_COMMAND_RESPONSE = 1004; // token of a shared TerminalCommandResponse
constexpr uint16_t PMS_MSG_HC_SHUTDOWN = 1005;
constexpr uint16_t PMS_MSG_HC_STORE_TEMPLATE_RESULT = 1007; // 4-byte transfer status
constexpr uint16_t PMS_MSG_HC_STORE_CONFIG_RESULT = 1008;   // 4-byte transfer status
constexpr uint16_t PMS_MSG_HC_CALL_HOME = 1017;
constexpr uint16_t PMS_MSG_HC_TERMINAL_COMMAND = 1018; // token of a shared TerminalCommand
constexpr uint16_t PMS_MSG_HC_PROPERTIES_REPORT = 1020;
constexpr uint16_t PMS_MSG_HC_PROPERTIES_REPORT_ALT = 1021;
constexpr uint16_t PMS_MSG_HC_NETWORK_REPORT = 1022;
constexpr uint16_t PMS_MSG_HC_NETWORK_REPORT_ALT = 1023;
constexpr uint16_t PMS_MSG_HC_BATTERY_REPORT = 1024;
constexpr uint16_t PMS_MSG_HC_DC_POWER_REPORT = 1025;
constexpr uint16_t PMS_MSG_ACTION_COMMAND = 1026;
constexpr uint16_t PMS_MSG_HC_TIME_RESPONSE = 1074; // token of a shared TerminalCommandResponse
constexpr uint16_t PMS_MSG_HC_STARTUP_READY = 8000;

} // namespace Vextrel
