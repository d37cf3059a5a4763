"""PickingDemo: the operator speaks the location's check digit; a wrong digit asks again, the
site's one (the property "CheckDigit" of config.xml) leads on to "Ready"."""

import _voice
import voice

DIGITS = {"zero": "0", "one": "1", "two": "2", "three": "3", "four": "4",
          "five": "5", "six": "6", "seven": "7", "eight": "8", "nine": "9"}


def main():
    dialog = voice.Dialog("pick")
    _voice.initialize_dialog(dialog)
    return _voice.launch_dialog(dialog)


def spoken_digit(dialog, node="checkdigit"):
    """The digit last heard at the node, or None."""
    return DIGITS.get(dialog.nodes[node].last_recog)


def wrong_check_digit():
    """The condition of the link back: True only when the digit heard is not the site's."""
    expected = _voice.get_voice_application_property("CheckDigit")
    return spoken_digit(_voice.current_dialog()) != expected
