#!/usr/bin/python3
"""The PickingDemo sample's script run against the voice package, with a stand-in of `_voice` that
builds the dialog from the sample's application.xml as the engine does (nodes in id order, links
in document order, voice.Node and voice.Link with their positional arguments, the link ids) and
drives it: a conditional link is taken when its function returns the True object, then a link on
the word heard, then the default link."""

import os
import sys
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
            made = voice.Node(node.get("name"), "" if prompt is None else prompt.get("value"), "", False, "", {})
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

    def run_pick(self, words):
        engine = StandInEngine(self.voice, words)
        support.install_extensions(self, {
            "_voice.initialize_dialog": engine.initialize_dialog,
            "_voice.launch_dialog": engine.launch_dialog,
            "_voice.current_dialog": lambda: engine.current,
            "_voice.get_voice_application_property": lambda key: self.properties.get(key) or None,
        })
        import Pick
        engine.main["Pick"] = Pick
        Pick.main()
        return engine

    def test_a_wrong_digit_asks_again_and_the_sites_digit_leads_on(self):
        engine = self.run_pick(["one", "seven", "ready", "seven"])
        self.assertEqual(engine.spoken, ["Check digit?", "Check digit?", "Ready", "Check digit?", "Ready"])
        dialog = engine.current
        # The word is kept at the node it was heard at; entering a node forgets its last one.
        self.assertEqual(dialog.nodes["checkdigit"].last_recog, "seven")
        self.assertIsNone(dialog.nodes["ready"].last_recog)
        wrong = dialog.links["wrong"]
        self.assertIs(wrong._conditional_code, sys.modules["Pick"].wrong_check_digit)
        self.assertEqual(wrong._id, 11)

    def test_the_dialog_as_built_from_the_description(self):
        engine = self.run_pick([])
        dialog = engine.current
        self.assertEqual(list(dialog.nodes), ["checkdigit", "check", "ready"])
        self.assertIs(dialog.start_node, dialog.nodes["checkdigit"])
        checkdigit, check, ready = (dialog.nodes[name] for name in ("checkdigit", "check", "ready"))
        self.assertEqual(len(checkdigit.out_links), 10)
        self.assertTrue(checkdigit.has_vocab)
        self.assertFalse(check.has_vocab)
        self.assertEqual([(link.name, link._conditional_method, link._is_vocab_link) for link in check.out_links],
                         [("wrong", True, False), ("right", False, False)])
        self.assertEqual(sorted(word for link in checkdigit.out_links for word in link.vocab),
                         sorted(["zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"]))
        self.assertEqual([list(link.vocab) for link in ready.out_links], [["ready"]])
        self.assertEqual(engine.spoken, ["Check digit?"])


if __name__ == "__main__":
    unittest.main()
