// The "commandword" module as the task compiles it while it is built.
#include "LoadableModules/TaskRunner/Tonewright/Task/CommandWordModule.h"

namespace Tonewright {

// The Python text does not carry its own module name, so this string has to be handed over along
// with it.
const char* const COMMAND_WORD_MODULE_NAME = "commandword";

// In on_sayagain the finally clause clears the flag even when repeating fails, so one suppression
// covers one request. check_timeout compares strictly: a wait exactly equal to the time-out is not
// yet over. call_globalword cuts the node name at its first space, so "global battery level" looks
// up "battery level", and a word without a target does nothing. The raw string ends at the first
// )PY", which the script must therefore not contain, and its indentation is Python syntax.
const char* const COMMAND_WORD_MODULE_SOURCE = R"PY(
"""Entry methods and link conditions of the built-in command-word dialog."""

import time

import voice
import voice.globalwords as gw


def _current_node():
    return voice.current_dialog().current_node


def on_help():
    """The help prompt of the interrupted node, spoken as an ordinary prompt."""
    node = _current_node()
    node.prompt = voice.make_help_prompt()
    node.prompt_is_priority = False


def on_sayagain():
    """Repeats the last prompt, unless repeating has been switched off for this one time."""
    try:
        if not voice.disable_sayagain_one_time:
            node = _current_node()
            node.prompt = voice.last_prompt_spoken
            node.prompt_is_priority = voice.last_prompt_is_priority
    finally:
        voice.disable_sayagain_one_time = False


def on_louder():
    voice.increase_volume()


def on_softer():
    voice.decrease_volume()


def on_sleep():
    voice.pause_processing()


def on_noisesample():
    voice.start_noise_sample()


def on_powerstatus():
    voice.power_status_processing()


def on_reportproblem():
    voice.report_problem_processing()


def check_timeout():
    """True once the current node has waited longer than the control-word timeout."""
    return _current_node().seconds_since_entry > voice.get_control_word_timeout()


def call_globalword():
    """Calls the target of the global word the current node ("global <word>") stands for."""
    word = _current_node().name.split(" ", 1)[-1]
    entry = gw.words[word]
    if entry.target:
        entry.target()
)PY";

} // namespace Tonewright
