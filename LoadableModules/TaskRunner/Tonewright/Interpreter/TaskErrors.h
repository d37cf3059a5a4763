// Exceptions of the voice-application task that reach the scripts through the extension modules.
#pragma once

#include <stdexcept>

namespace Tonewright {

// The task has no such device or service; scripts see NotImplementedError with the text.
class not_supported_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// launchDialog of a dialog that already runs; scripts see voice.DialogRunningError with the text.
class DialogRunningError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace Tonewright
