"""Greeting: the task greets the operator and waits for "ready"; then "repeat" greets again and
"done" says goodbye, the end of the dialog."""

import _voice
import voice


def main():
    dialog = voice.Dialog("greet")
    _voice.initialize_dialog(dialog)
    return _voice.launch_dialog(dialog)
