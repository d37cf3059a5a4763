// The script module "devicemessage". Every function reaches the task's device-message dialog
// through _voice_devicemessage; the conditions return real bools, as the engine takes a link only
// on True.
#include "LoadableModules/TaskRunner/Tonewright/Task/DeviceMessageModule.h"

namespace Tonewright {

const char* const DEVICE_MESSAGE_MODULE_SOURCE = R"PY(
"""The built-in dialog that speaks the device messages one after another."""

import voice
import _voice_devicemessage


def on_entry():
    _voice_devicemessage.speak_entry_prompt()


def on_speak_message():
    _voice_devicemessage.speak_message()


def on_ack_message():
    _voice_devicemessage.ack_message()


def on_confirmation_timeout():
    _voice_devicemessage.speak_timeout_prompt()


def on_speak_more_messages():
    _voice_devicemessage.speak_more_messages_prompt()


def on_increase_entry_timeout():
    _voice_devicemessage.increase_entry_timeout()


def on_speak_no_more_messages():
    _voice_devicemessage.speak_no_more_messages_prompt()


def _seconds_at_current_node():
    return voice.current_dialog().current_node.seconds_since_entry


def check_entry_timeout():
    return bool(_seconds_at_current_node() > _voice_devicemessage.get_entry_timeout())


def check_confirmation_timeout():
    return bool(_seconds_at_current_node() > _voice_devicemessage.get_confirmation_timeout())


def check_for_more_messages():
    return bool(_voice_devicemessage.check_for_more_messages())
)PY";

} // namespace Tonewright
