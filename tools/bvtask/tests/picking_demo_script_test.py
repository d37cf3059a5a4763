#!/usr/bin/python3
"""The PickingDemo sample's script against stand-ins of the interpreter's modules: the condition of
the link back is True (the object itself, as the engine requires) exactly when the digit heard at
"checkdigit" is not the site's CheckDigit, and main launches the dialog "pick"."""

import os
import sys
import types
import unittest

# The sample folder stays as it is checked in.
sys.dont_write_bytecode = True

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "data", "TaskSamples",
                       "PickingDemo", "python")


class Node:
    def __init__(self, last_recog):
        self.last_recog = last_recog


class Dialog:
    def __init__(self, name):
        self.name = name
        self.nodes = {"checkdigit": Node(None)}


class PickScriptTest(unittest.TestCase):
    def setUp(self):
        self.launched = []
        self.properties = {"CheckDigit": "7"}
        self.current = Dialog("pick")
        voice_ext = types.ModuleType("_voice")
        voice_ext.get_voice_application_property = lambda key: self.properties.get(key) or None
        voice_ext.current_dialog = lambda: self.current
        voice_ext.initialize_dialog = lambda dialog: None
        voice_ext.launch_dialog = lambda dialog: self.launched.append(dialog.name) or "done"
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

    def test_condition_is_true_only_for_a_wrong_digit(self):
        cases = [("seven", False), ("one", True), ("zero", True), (None, True), ("ready", True)]
        for heard, wrong in cases:
            with self.subTest(heard=heard):
                self.current.nodes["checkdigit"].last_recog = heard
                self.assertIs(self.pick.wrong_check_digit(), wrong)

    def test_without_the_property_every_digit_is_wrong(self):
        self.properties.clear()
        self.current.nodes["checkdigit"].last_recog = "seven"
        self.assertIs(self.pick.wrong_check_digit(), True)

    def test_main_launches_the_pick_dialog(self):
        self.assertEqual(self.pick.main(), "done")
        self.assertEqual(self.launched, ["pick"])


if __name__ == "__main__":
    unittest.main()
