// Stand-in of what the dialogue helpers use of the voice-client engine before it is ported: the
// operator's current device-message number and the remembered task name.
#pragma once

#include "LoadableModules/VextrelIPM/standin/StandinLog.h"

#include <mutex>
#include <string>

namespace VextrelApplication::standin {

struct DialogEngineState {
    std::mutex mutex;
    std::wstring deviceMessage; // the operator's text of the current device message
    std::wstring taskName;      // the task name the voice client remembers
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

} // namespace VextrelApplication::standin
