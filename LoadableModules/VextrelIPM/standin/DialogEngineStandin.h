// Stand-in of what the dialogue helpers use of the voice-client engine before it is ported: the
// operator's current device-message number, the remembered task name, the pending task load. Clearing
// the pending load is recorded (standin::calls()).
#pragma once

#include "LoadableModules/VextrelIPM/standin/StandinLog.h"

#include <mutex>
#include <string>

namespace VextrelApplication::standin {

struct DialogEngineState {
    std::mutex mutex;
    std::wstring deviceMessage; // the operator's text of the current device message
    std::wstring taskName;      // the task name the voice client remembers
    std::wstring pendingTask;   // the task load the voice client still holds
};

inline DialogEngineState& dialogEngineState() {
    static DialogEngineState state;
    return state;
}

inline std::wstring dialogEngineValue(std::wstring DialogEngineState::*field) {
    std::lock_guard lock(dialogEngineState().mutex);
    return dialogEngineState().*field;
}

inline void setDialogEngineValue(std::wstring DialogEngineState::*field, const std::wstring& value) {
    std::lock_guard lock(dialogEngineState().mutex);
    dialogEngineState().*field = value;
}

// VoiceClientUtilities::clearPendingTaskLoad; recorded with its argument.
inline void clearPendingTaskLoad(int reason) {
    setDialogEngineValue(&DialogEngineState::pendingTask, L"");
    record("VoiceClientUtilities::clearPendingTaskLoad", std::to_wstring(reason));
}

} // namespace VextrelApplication::standin
