// The terminal status codes: the number of a "sendTerminalMessage" report, on its own or with an
// action item's status. terminalStatusText (TerminalMessageCommands.h) gives their texts.
#pragma once

#include <cstdint>

namespace Vextrel {

// Gives terminal statuses fixed 32-bit numbers, so that the code that reports a status and the
// code that looks up its text share one set of values. The numbers lie in blocks with gaps between
// them: 0 to 9, 50 to 88, 100 to 116 and 200 to 303, where 200 to 300 is a progress range and not
// a row of single states. Codes of one subject are not always neighbours, so compare with the
// named constants, not with a range or an order.
inline constexpr int32_t CODE_TERMINAL_STATE_ON = 0;
inline constexpr int32_t CODE_TERMINAL_STATE_SLEEP = 1;
inline constexpr int32_t CODE_TERMINAL_STATE_CRADLED = 2;
// Task load codes are spread out: 3 to 5 here, then 57, 64 and 66, and 301 and 302 past the
// progress range. A test for 3 to 5 alone would miss the pending, in-progress and refused states.
inline constexpr int32_t CODE_LOADING_TASK = 3;
inline constexpr int32_t CODE_TASK_LOAD_COMPLETE = 4;
inline constexpr int32_t CODE_TASK_LOAD_FAILED = 5;
inline constexpr int32_t CODE_RESERVED = 6; // listed, with an empty text
// Operator loads use 7 to 9, 65 and 67, with no in-progress code to match the task load's 57.
inline constexpr int32_t CODE_LOADING_OPERATOR = 7;
inline constexpr int32_t CODE_OPERATOR_LOAD_COMPLETE = 8;
inline constexpr int32_t CODE_OPERATOR_LOAD_FAILED = 9;
// The third set-time state, holding, is far away at 303.
inline constexpr int32_t CODE_SET_TIME_COMPLETE = 50;
inline constexpr int32_t CODE_SET_TIME_FAILED = 51;
inline constexpr int32_t CODE_NOTIFICATION_SETUP_COMPLETED = 52;
inline constexpr int32_t CODE_NOTIFICATION_SETUP_FAILED = 53;
inline constexpr int32_t CODE_ACTION_ITEM_FAILED = 54;
inline constexpr int32_t CODE_SENDING_ACTION_STATUS = 55;
inline constexpr int32_t CODE_ACTION_ITEM_CANCELED = 56;
inline constexpr int32_t CODE_TASK_LOAD_IN_PROGRESS = 57;
inline constexpr int32_t CODE_LOGGING_ENABLED = 58;
inline constexpr int32_t CODE_LOGGING_DISABLED = 59;
inline constexpr int32_t CODE_LOGGING_FAILED = 60;
inline constexpr int32_t CODE_REQUEST_PROPERTIES_COMPLETE = 61;
inline constexpr int32_t CODE_REQUEST_PROPERTIES_FAILED = 62;
inline constexpr int32_t CODE_REQUEST_PROPERTIES_IN_PROGRESS = 63;
inline constexpr int32_t CODE_TASK_LOAD_PENDING = 64;
inline constexpr int32_t CODE_OPERATOR_LOAD_PENDING = 65;
// A task or operator load the management service answered with its status 6 (no text).
inline constexpr int32_t CODE_TASK_LOAD_REFUSED = 66;
inline constexpr int32_t CODE_OPERATOR_LOAD_REFUSED = 67;
inline constexpr int32_t CODE_TERMINAL_PROPERTIES_COMPLETED = 68;
inline constexpr int32_t CODE_TERMINAL_PROPERTIES_FAILED = 69;
inline constexpr int32_t CODE_PAIRING_COMPLETED = 70; // Bluetooth or network pairing
inline constexpr int32_t CODE_PAIRING_FAILED = 71;
inline constexpr int32_t CODE_DEVICE_MESSAGE_COMPLETED = 72;
inline constexpr int32_t CODE_DEVICE_MESSAGE_HOLDING = 73;
inline constexpr int32_t CODE_DEVICE_MESSAGE_FAILED = 74;
// The reasons a device message failed, 75 to 79.
inline constexpr int32_t CODE_DEVICE_MESSAGE_FEATURE_DISABLED = 75;
inline constexpr int32_t CODE_DEVICE_MESSAGE_NO_TASK_LOADED = 76;
inline constexpr int32_t CODE_DEVICE_MESSAGE_WRONG_TASK_VERSION = 77;
inline constexpr int32_t CODE_DEVICE_MESSAGE_WRONG_OPERATOR = 78;
inline constexpr int32_t CODE_DEVICE_MESSAGE_EXPIRED = 79;
inline constexpr int32_t CODE_CHANGE_CREDENTIAL_COMPLETED = 80;
inline constexpr int32_t CODE_CHANGE_CREDENTIAL_FAILED = 81;
// Failed comes first and completed last here, the reverse of 80 and 81, so a code's place in its
// group does not tell the outcome.
inline constexpr int32_t CODE_VOICE_LOAD_FAILED = 82;
inline constexpr int32_t CODE_VOICE_LOAD_PENDING = 83;
inline constexpr int32_t CODE_VOICE_LOAD_IN_PROGRESS = 84;
inline constexpr int32_t CODE_VOICE_LOAD_COMPLETED = 85;
inline constexpr int32_t CODE_DISPLAY_DIALOG_ENABLED = 86;
inline constexpr int32_t CODE_DISPLAY_DIALOG_DISABLED = 87;
inline constexpr int32_t CODE_DISPLAY_DIALOG_FAILED = 88;
// 100 to 116 mix stages with outcomes: 105 is complete and 106 failed, yet 110 is rebooting and
// 112 to 115 are receiving. A higher number is not a later stage.
inline constexpr int32_t CODE_PROFILE_LOAD_STARTING = 100;
inline constexpr int32_t CODE_PROFILE_LOAD_PENDING = 101;
inline constexpr int32_t CODE_PROFILE_LOADING = 102;
inline constexpr int32_t CODE_PROFILE_LOAD_ERASING_FLASH = 103;
inline constexpr int32_t CODE_PROFILE_LOAD_WRITING_FLASH = 104;
inline constexpr int32_t CODE_PROFILE_LOAD_COMPLETE = 105;
inline constexpr int32_t CODE_PROFILE_LOAD_FAILED = 106;
inline constexpr int32_t CODE_PROFILE_LOAD_ABORTED = 107;
inline constexpr int32_t CODE_PROFILE_LOAD_MD5_ERROR = 108;
inline constexpr int32_t CODE_PROFILE_LOAD_BAD_HEADER = 109;
inline constexpr int32_t CODE_PROFILE_LOAD_REBOOTING = 110;
inline constexpr int32_t CODE_PROFILE_NOT_CHANGED = 111;
inline constexpr int32_t CODE_PROFILE_LOAD_RECEIVING_BBI = 112;
inline constexpr int32_t CODE_PROFILE_LOAD_RECEIVING_FFI = 113;
inline constexpr int32_t CODE_PROFILE_LOAD_RECEIVING_CCI = 114;
inline constexpr int32_t CODE_PROFILE_LOAD_RECEIVING_RRI = 115;
inline constexpr int32_t CODE_PROFILE_LOAD_UNSUPPORTED = 116;
// A profile load's progress: 200 plus the percentage, 300 done.
inline constexpr int32_t CODE_PROFILE_PROGRESS_FIRST = 200;
// Both ends belong to the range: 45 percent is 200 + 45 = 245. A new code placed between 200 and
// 300 would read as progress.
inline constexpr int32_t CODE_PROFILE_PROGRESS_LAST = 300;
inline constexpr int32_t CODE_TASK_LOAD_INVALID_VERSION = 301;
inline constexpr int32_t CODE_TASK_LOAD_UNKNOWN_TASK_TYPE = 302;
inline constexpr int32_t CODE_SET_TIME_HOLDING = 303;

} // namespace Vextrel
