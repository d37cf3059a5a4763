// The callbacks the machine hands to its current state, in one list: the management completions,
// the runner's events and its parse results. A callback's name is the one every line about it
// carries: the machine's ("Ignoring <name> before the dialogue started", "<name>: <error>; going
// to Idle") and the state base's defaults ("Ignoring <name> with status <status>" for a
// completion, "Ignoring <name>" for the runner's).
//
// The base defines each callback's default once; a state overrides only the callbacks it handles.
#pragma once

#include <array>
#include <cstddef>

namespace VoiceClientStateCallbacks {

enum Callback : std::size_t {
    TASK_LIST_COMPLETE,
    TASK_PACKAGE_COMPLETE,
    OPER_TEAMS_COMPLETE,
    OPER_LIST_COMPLETE,
    GET_OPER_CONFIG_COMPLETE,
    STORE_OPER_CONFIG_COMPLETE,
    TEMPLATE_PACKAGE_COMPLETE,
    STORE_OPER_TEMPLATE_COMPLETE,
    VOICE_MODULE_COMPLETE,
    // The runner's events.
    RUNNER_WAKEUP,
    RUNNER_SLEEP,
    RUNNER_VOLUME_UP,
    RUNNER_VOLUME_DOWN,
    RUNNER_RESTART,
    RUNNER_POWER_STATUS,
    RUNNER_REPORT_PROBLEM,
    RUNNER_TASK_PACKAGE_CAN_BE_UNLOADED,
    RUNNER_DONE_PARSING_SUCCESSFUL,
    RUNNER_DONE_PARSING_FAILURE,
    CALLBACK_COUNT
};

inline constexpr std::array<const wchar_t*, CALLBACK_COUNT> NAMES = {
    L"task-list-complete",
    L"task-package-complete",
    L"oper-teams-complete",
    L"oper-list-complete",
    L"get-oper-config-complete",
    L"store-oper-config-complete",
    L"template-package-complete",
    L"store-oper-template-complete",
    L"voice-module-complete",
    L"runner wakeup callback",
    L"runner sleep callback",
    L"runner volume up callback",
    L"runner volume down callback",
    L"runner restart callback",
    L"runner power status callback",
    L"runner report problem callback",
    L"runner task package can be unloaded callback",
    L"runner done parsing successful callback",
    L"runner done parsing failure callback",
};

} // namespace VoiceClientStateCallbacks
