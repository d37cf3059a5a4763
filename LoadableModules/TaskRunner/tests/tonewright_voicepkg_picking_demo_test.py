#!/usr/bin/python3
"""The PickingDemo sample's script run against the voice package, with a stand-in of `_voice` that
builds the dialog from the sample's application.xml as the engine does (nodes in id order, links
in document order, voice.Node and voice.Link with their positional arguments, the link ids) and
drives it: a node's entry script runs before its prompt; a conditional link is taken when its
function returns the True object, then a link on the word heard, then the default link."""

import os
import re
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import tonewright_voicepkg_support as support

SAMPLE = os.environ.get("PICKING_DEMO_DIR") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "data", "TaskSamples", "PickingDemo")


def read_properties():
    root = ElementTree.parse(os.path.join(SAMPLE, "config.xml")).getroot()
    return {entry.get("name"): entry.findtext("value") for entry in root.iter("descriptor-entry")}


def read_dialog(name):
    for element in ElementTree.parse(os.path.join(SAMPLE, "application.xml")).getroot().iter("dialog"):
        if element.get("name") == name:
            return element
    raise KeyError(name)


class StandInEngine:
    """What the engine does with the package's objects, reduced to the sample's needs."""

    KINDS = {"linkVocabulary", "linkConditional", "linkDefault"}

    def __init__(self, voice, words):
        self.voice = voice
        self.words = list(words)
        self.spoken = []
        self.current = None
        self.main = {}

    def initialize_dialog(self, dialog):
        voice = self.voice
        element = read_dialog(dialog.name)
        start = element.find("startNode").get("id")
        by_id = {}
        for node in sorted(element.iter("node"), key=lambda node: int(node.get("id"))):
            prompt = node.find("prompt")
            entry = node.find("method")
            made = voice.Node(node.get("name"), "" if prompt is None else prompt.get("value"), "", False,
                              "" if entry is None else entry.get("name"), {})
            dialog.nodes[made.name] = made
            by_id[node.get("id")] = made
            if node.get("id") == start:
                dialog._start_node = made
        for link in (child for child in element if child.tag in self.KINDS):
            method = link.find("method")
            made = voice.Link(link.get("name"), dialog.nodes[by_id[link.get("sourceNode")].name],
                              dialog.nodes[by_id[link.get("destinationNode")].name],
                              sorted(word.text for word in link.iter("vocabulary")),
                              "" if method is None else method.get("name"), {}, False)
            made._id = int(link.get("id"))
            dialog.links[made.name] = made

    def enter(self, dialog, node):
        dialog._current_node = node
        node.last_recog = None
        node.last_entry_time = self.voice.current_time()
        if node.on_entry_method:
            eval(node.on_entry_method, self.main)()
        if node.prompt:
            self.spoken.append(node.prompt)

    def condition(self, link):
        if link._conditional_code is None:
            link._conditional_code = eval(link.conditional_method, self.main)
        return link._conditional_code() is True

    def launch_dialog(self, dialog):
        self.current = dialog
        dialog.result = None
        self.enter(dialog, dialog._start_node)
        while True:
            node = dialog._current_node
            if not node.out_links:
                return dialog.result
            taken = next((link for link in node.out_links if link._conditional_method and self.condition(link)), None)
            if taken is None and node.has_vocab:
                if not self.words:
                    return dialog.result
                word = self.words.pop(0)
                taken = next((link for link in node.out_links if link._is_vocab_link and word in link.vocab), None)
                if taken is None:
                    continue
                node.last_recog = word
            if taken is None:
                taken = next(link for link in node.out_links if not link._conditional_method and not link._is_vocab_link)
            self.enter(dialog, taken.dest_node)


QUESTION = "Aisle 4, slot 12. Check digit?"
RECORD = re.compile(r"aisle=4 slot=12 quantity=3 check_digit=7 time=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\n")


class PickingDemoTest(unittest.TestCase):
    def setUp(self):
        support.remove_extensions(self)
        self.voice = support.fresh_voice()
        self.properties = read_properties()
        self.scripts = os.path.join(SAMPLE, "python")
        sys.path.insert(0, self.scripts)
        self.addCleanup(sys.path.remove, self.scripts)
        sys.modules.pop("Pick", None)
        self.addCleanup(sys.modules.pop, "Pick", None)
        self.store = tempfile.TemporaryDirectory()
        self.addCleanup(self.store.cleanup)

    def run_pick(self, words):
        engine = StandInEngine(self.voice, words)
        self.calls, _ = support.install_extensions(self, {
            "_voice.initialize_dialog": engine.initialize_dialog,
            "_voice.launch_dialog": engine.launch_dialog,
            "_voice.current_dialog": lambda: engine.current,
            "_voice.get_voice_application_property": lambda key: self.properties.get(key) or None,
            "_voice.get_persistent_store_path": lambda: self.store.name,
        })
        import Pick
        engine.main["Pick"] = Pick
        Pick.main()
        return engine

    def records(self):
        path = os.path.join(self.store.name, "picks.txt")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as records:
            return records.readlines()

    def test_a_wrong_digit_is_named_and_the_sites_digit_leads_to_the_record(self):
        engine = self.run_pick(["three", "seven", "ready", "one"])
        self.assertEqual(engine.spoken, [QUESTION, "Wrong check digit", QUESTION, "Pick 3. Say ready", QUESTION,
                                         "Wrong check digit", QUESTION])
        # One pick recorded, with the digit heard at the location.
        records = self.records()
        self.assertEqual(len(records), 1, records)
        self.assertRegex(records[0], RECORD)
        self.assertIn(("_voice", "log_message", ("pick recorded: " + records[0].rstrip("\n"),), {}), self.calls)
        dialog = engine.current
        # Asked again, the location has forgotten the wrong digit.
        self.assertIsNone(dialog.nodes["location"].last_recog)
        wrong = dialog.links["wrong"]
        self.assertIs(wrong._conditional_code, sys.modules["Pick"].wrong_check_digit)
        self.assertEqual(wrong._id, 11)

    def test_no_record_until_ready(self):
        engine = self.run_pick(["seven"])
        self.assertEqual(engine.spoken, [QUESTION, "Pick 3. Say ready"])
        self.assertEqual(self.records(), [])

    def test_the_dialog_as_built_from_the_description(self):
        engine = self.run_pick([])
        dialog = engine.current
        self.assertEqual(list(dialog.nodes), ["location", "check", "wrongdigit", "quantity", "record"])
        self.assertIs(dialog.start_node, dialog.nodes["location"])
        location, check, quantity, record = (dialog.nodes[name] for name in ("location", "check", "quantity", "record"))
        self.assertEqual(len(location.out_links), 10)
        self.assertTrue(location.has_vocab)
        self.assertFalse(check.has_vocab)
        self.assertEqual([(link.name, link._conditional_method, link._is_vocab_link) for link in check.out_links],
                         [("wrong", True, False), ("right", False, False)])
        self.assertEqual(sorted(word for link in location.out_links for word in link.vocab),
                         sorted(["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"]))
        self.assertEqual([list(link.vocab) for link in quantity.out_links], [["ready"]])
        self.assertEqual(record.on_entry_method, "Pick.record_pick")
        self.assertEqual([link.dest_node for link in record.out_links], [location])
        self.assertEqual(engine.spoken, [QUESTION])


if __name__ == "__main__":
    unittest.main()
