// The Python source of the script module "devicemessage": the node functions and link conditions
// of the built-in dialog that speaks device messages.
#pragma once

namespace Tonewright {

// UTF-8; compiled into the task's interpreter under the name "devicemessage".
extern const char* const DEVICE_MESSAGE_MODULE_SOURCE;

} // namespace Tonewright
