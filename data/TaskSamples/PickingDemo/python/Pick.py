"""PickingDemo: the operator is sent to a location and confirms it by speaking its check digit.
A wrong digit is named and the location asked again; the site's digit (the property "CheckDigit"
of config.xml) leads on to the quantity, and "ready" records the pick and starts over."""

import datetime
import os

import _voice
import voice

# The pick the prompts of application.xml announce.
AISLE = "4"
SLOT = "12"
QUANTITY = "3"

# Appended to, one line a pick, in the task's persistent store.
RECORD_FILE = "picks.txt"

DIGITS = {"zero": "0", "one": "1", "two": "2", "three": "3", "four": "4",
          "five": "5", "six": "6", "seven": "7", "eight": "8", "nine": "9"}


def main():
    dialog = voice.Dialog("pick")
    _voice.initialize_dialog(dialog)
    try:
        return _voice.launch_dialog(dialog)
    except SystemExit as stop:
        # The terminal shutting down ends the dialog so.
        _voice.log_message("stopped: %s" % stop)
        raise


def spoken_digit(dialog):
    """The digit last heard at the location, or None."""
    return DIGITS.get(dialog.nodes["location"].last_recog)


def wrong_check_digit():
    """The condition of the link to "Wrong check digit": True only when the digit heard is not the
    site's."""
    expected = _voice.get_voice_application_property("CheckDigit")
    return spoken_digit(_voice.current_dialog()) != expected


def record_pick():
    """Entry script of the node "record": appends the pick with the digit heard and the time."""
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    line = "aisle=%s slot=%s quantity=%s check_digit=%s time=%s" % (
        AISLE, SLOT, QUANTITY, spoken_digit(_voice.current_dialog()), stamp)
    path = os.path.join(_voice.get_persistent_store_path(), RECORD_FILE)
    with open(path, "a", encoding="utf-8") as records:
        records.write(line + "\n")
    _voice.log_message("pick recorded: " + line)
