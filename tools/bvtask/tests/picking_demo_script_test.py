#!/usr/bin/python3
"""The PickingDemo sample's script against stand-ins of the interpreter's modules: the condition of
the link to "Wrong check digit" is True (the object itself, as the engine requires) exactly when
the digit heard at "location" is not the site's CheckDigit, the entry script of "record" appends
one line a pick to the persistent store, and main launches the dialog "pick" and logs a shutdown
before passing it on."""

import os
import re
import sys
import tempfile
import types
import unittest

# The sample folder stays as it is checked in.
sys.dont_write_bytecode = True

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "data", "TaskSamples",
                       "PickingDemo", "python")

RECORD = re.compile(r"aisle=4 slot=12 quantity=3 check_digit=(\S+) time=(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)\n")


class Node:
    def __init__(self, last_recog):
        self.last_recog = last_recog


class Dialog:
    def __init__(self, name):
        self.name = name
        self.nodes = {"location": Node(None)}


class PickScriptTest(unittest.TestCase):
    def setUp(self):
        self.launched = []
        self.logged = []
        self.properties = {"CheckDigit": "7"}
        self.current = Dialog("pick")
        self.store = tempfile.TemporaryDirectory()
        self.addCleanup(self.store.cleanup)
        voice_ext = types.ModuleType("_voice")
        voice_ext.get_voice_application_property = lambda key: self.properties.get(key) or None
        voice_ext.current_dialog = lambda: self.current
        voice_ext.initialize_dialog = lambda dialog: None
        voice_ext.launch_dialog = lambda dialog: self.launched.append(dialog.name) or "done"
        voice_ext.get_persistent_store_path = lambda: self.store.name
        voice_ext.log_message = self.logged.append
        voice = types.ModuleType("voice")
        voice.Dialog = Dialog
        sys.modules["_voice"] = voice_ext
        sys.modules["voice"] = voice
        sys.path.insert(0, SCRIPTS)
        sys.modules.pop("Pick", None)
        import Pick
        self.pick = Pick

    def tearDown(self):
        sys.path.remove(SCRIPTS)

    def heard(self, word):
        self.current.nodes["location"].last_recog = word

    def test_condition_is_true_only_for_a_wrong_digit(self):
        cases = [("seven", False), ("one", True), ("zero", True), (None, True), ("ready", True)]
        for heard, wrong in cases:
            with self.subTest(heard=heard):
                self.heard(heard)
                self.assertIs(self.pick.wrong_check_digit(), wrong)

    def test_without_the_property_every_digit_is_wrong(self):
        self.properties.clear()
        self.heard("seven")
        self.assertIs(self.pick.wrong_check_digit(), True)

    def test_each_pick_appends_one_line_with_the_digit_heard_and_the_time(self):
        path = os.path.join(self.store.name, "picks.txt")
        self.heard("seven")
        self.pick.record_pick()
        self.heard("two")
        self.pick.record_pick()
        with open(path, encoding="utf-8") as records:
            lines = records.readlines()
        self.assertEqual(len(lines), 2, lines)
        self.assertEqual([RECORD.fullmatch(line).group(1) for line in lines], ["7", "2"])
        # The line is logged as it is written.
        self.assertEqual(self.logged, ["pick recorded: " + line.rstrip("\n") for line in lines])

    def test_a_store_that_cannot_be_written_raises(self):
        # A lost record must not pass unnoticed: the error reaches the engine.
        self.store.cleanup()
        self.heard("seven")
        with self.assertRaises(OSError):
            self.pick.record_pick()
        self.assertEqual(self.logged, [])

    def test_main_launches_the_pick_dialog(self):
        self.assertEqual(self.pick.main(), "done")
        self.assertEqual(self.launched, ["pick"])
        self.assertEqual(self.logged, [])

    def test_a_shutdown_is_logged_and_passed_on(self):
        def shut_down(dialog):
            raise SystemExit("Device shutting down.")
        sys.modules["_voice"].launch_dialog = shut_down
        with self.assertRaises(SystemExit) as raised:
            self.pick.main()
        self.assertEqual(str(raised.exception), "Device shutting down.")
        self.assertEqual(self.logged, ["stopped: Device shutting down."])


if __name__ == "__main__":
    unittest.main()
