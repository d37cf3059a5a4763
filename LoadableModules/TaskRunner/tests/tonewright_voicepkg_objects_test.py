#!/usr/bin/python3
"""The dialog, node, link and global-word objects of the voice package as the engine builds, reads
and writes them: the positional arguments it passes, the attributes and defaults it reads, the
values it writes back, the clock of node entries and the module's last prompt."""

import unittest

import tonewright_voicepkg_support as support


class VoicePackageTestCase(unittest.TestCase):
    def setUp(self):
        support.remove_extensions(self)
        self.voice = support.fresh_voice()


class NodeTest(VoicePackageTestCase):
    def test_built_from_the_six_arguments_the_engine_passes(self):
        args = {"a": "1", "b": "2"}
        node = self.voice.Node("checkdigit", "Check digit?", "Say the digit", True, "Pick.on_entry", args)
        read = {
            "name": "checkdigit", "prompt": "Check digit?", "help_prompt": "Say the digit",
            "prompt_is_priority": True, "on_entry_method": "Pick.on_entry", "response_expression": "",
            "is_allow_speak_ahead_node": True, "out_links": [], "has_vocab": False, "last_recog": None,
            "last_entry_time": None, "_start_utterance_recog_handle": 0, "_mid_utterance_recog_handle": 0,
        }
        for attribute, expected in read.items():
            with self.subTest(attribute=attribute):
                self.assertEqual(getattr(node, attribute), expected)
                self.assertIs(type(getattr(node, attribute)), type(expected))
        self.assertIs(node.on_entry_method_args, args)

    def test_the_engine_writes_its_attributes(self):
        node = self.voice.Node("n", "", "", False, "", {})
        written = {"prompt": "Pick 3", "last_recog": "seven", "last_entry_time": 12.5,
                   "_start_utterance_recog_handle": 4294967295, "_mid_utterance_recog_handle": 7}
        for attribute, value in written.items():
            setattr(node, attribute, value)
            self.assertEqual(getattr(node, attribute), value)
        node.last_recog = None
        self.assertIsNone(node.last_recog)

    def test_seconds_since_entry_follows_the_package_clock(self):
        node = self.voice.Node("n", "", "", False, "", {})
        self.assertEqual(node.seconds_since_entry, 0.0)
        self.voice.current_time = lambda: 100.0
        node.last_entry_time = 96.5
        self.assertEqual(node.seconds_since_entry, 3.5)
        # The command-word timeout's test: strictly greater, as a bool.
        self.assertIs(node.seconds_since_entry > 3.0, True)
        self.assertIs(node.seconds_since_entry > 3.5, False)

    def test_current_time_is_a_clock_in_seconds(self):
        node = self.voice.Node("n", "", "", False, "", {})
        node.last_entry_time = self.voice.current_time()
        self.assertIsInstance(node.last_entry_time, float)
        elapsed = node.seconds_since_entry
        self.assertGreaterEqual(elapsed, 0.0)
        self.assertLess(elapsed, 60.0)
        self.assertGreaterEqual(self.voice.current_time(), node.last_entry_time)


class LinkTest(VoicePackageTestCase):
    def nodes(self):
        return (self.voice.Node("from", "", "", False, "", {}), self.voice.Node("to", "", "", False, "", {}))

    def test_built_from_the_seven_arguments_the_engine_passes(self):
        source, dest = self.nodes()
        args = {"x": "1"}
        link = self.voice.Link("digit", source, dest, ["one", "seven"], "", args, True)
        self.assertEqual(link.name, "digit")
        self.assertIs(link.source_node, source)
        self.assertIs(link.dest_node, dest)
        self.assertEqual(list(link.vocab), ["one", "seven"])
        self.assertIs(link.vocab._parent_link, link)
        self.assertIs(link.conditional_method_args, args)
        self.assertIs(link.link_is_echo, True)
        self.assertIs(link.is_allow_speak_ahead_link, True)
        self.assertIsNone(link._conditional_code)
        self.assertEqual(source.out_links, [link])
        self.assertEqual(dest.out_links, [])
        link._id = 13
        self.assertEqual(link._id, 13)

    def test_the_kind_of_link_and_the_source_nodes_vocabulary(self):
        # (vocabulary, condition) -> conditional, taken on a word, source node has vocabulary
        cases = [
            (["yes"], "", False, True, True),
            ([], "Pick.wrong_check_digit", True, False, False),
            ([], "", False, False, False),
        ]
        for vocab, method, conditional, on_word, has_vocab in cases:
            with self.subTest(vocab=vocab, method=method):
                source, dest = self.nodes()
                link = self.voice.Link("l", source, dest, vocab, method, {}, False)
                self.assertIs(link._conditional_method, conditional)
                self.assertIs(link._is_vocab_link, on_word)
                self.assertIs(source.has_vocab, has_vocab)

    def test_a_node_has_vocabulary_once_any_of_its_links_has(self):
        source, dest = self.nodes()
        self.voice.Link("back", source, dest, [], "m.f", {}, False)
        self.assertFalse(source.has_vocab)
        self.voice.Link("word", source, dest, ["ready"], "", {}, False)
        self.assertTrue(source.has_vocab)
        self.assertEqual([link.name for link in source.out_links], ["back", "word"])

    def test_a_vocabulary_set_by_a_script_keeps_its_link(self):
        source, dest = self.nodes()
        link = self.voice.Link("l", source, dest, [], "", {}, False)
        for words, expected in [(["a", "b"], ["a", "b"]), ("ready", ["ready"]), ((), []), (None, [])]:
            with self.subTest(words=words):
                link.vocab = words
                self.assertEqual(list(link.vocab), expected)
                self.assertIs(link.vocab._parent_link, link)
                self.assertIs(link._is_vocab_link, bool(expected))

    def test_clean_up_writes_break_the_cycles(self):
        source, dest = self.nodes()
        link = self.voice.Link("l", source, dest, ["w"], "", {}, False)
        link.source_node = None
        link.dest_node = None
        link.vocab._parent_link = None
        self.assertIsNone(link.source_node)
        self.assertIsNone(link.dest_node)
        self.assertIsNone(link.vocab._parent_link)
        self.assertEqual(list(link.vocab), ["w"])


class DialogTest(VoicePackageTestCase):
    def test_made_from_its_name_with_the_attributes_the_engine_reads(self):
        dialog = self.voice.Dialog("pick")
        read = {"name": "pick", "nodes": {}, "links": {}, "_current_node": None, "_start_node": None,
                "_recog_handle": 0, "_dialog_is_global": False, "_dialog_is_command": False,
                "_dialog_is_clean": False, "_auto_clean_up": True, "_last_prompt": None,
                "_last_prompt_priority": None, "result": None}
        for attribute, expected in read.items():
            with self.subTest(attribute=attribute):
                self.assertEqual(getattr(dialog, attribute), expected)
        self.assertFalse(self.voice.Dialog("keep", auto_clean_up=False)._auto_clean_up)

    def test_filled_and_driven_as_the_engine_does(self):
        voice = self.voice
        dialog = voice.Dialog("pick")
        first = voice.Node("checkdigit", "Check digit?", "", False, "", {})
        second = voice.Node("ready", "Ready", "", False, "", {})
        for node in (first, second):
            dialog.nodes[node.name] = node
        dialog._start_node = first
        link = voice.Link("digit7", dialog.nodes["checkdigit"], dialog.nodes["ready"], ["seven"], "", {}, False)
        dialog.links[link.name] = link
        dialog._current_node = first
        self.assertIs(dialog.current_node, first)
        self.assertIs(dialog.start_node, first)
        self.assertEqual(dialog.current_node.out_links[0].dest_node.prompt, "Ready")
        dialog._last_prompt, dialog._last_prompt_priority = "Check digit?", True
        dialog._dialog_is_global = dialog._dialog_is_command = dialog._dialog_is_clean = True
        dialog._recog_handle = 3
        dialog.result = "done"
        self.assertEqual((dialog._last_prompt, dialog._last_prompt_priority, dialog._recog_handle, dialog.result),
                         ("Check digit?", True, 3, "done"))


class ModuleStateTest(VoicePackageTestCase):
    def test_last_prompt_and_say_again_switch_start_empty(self):
        self.assertEqual(self.voice.last_prompt_spoken, "")
        self.assertIs(self.voice.last_prompt_is_priority, False)
        self.assertIs(self.voice.disable_sayagain_one_time, False)


class GlobalWordsTest(VoicePackageTestCase):
    def test_table_built_and_read_as_the_engine_and_command_words_do(self):
        import voice.globalwords as gw
        self.assertIsInstance(gw.words, gw.GlobalVocabulary)
        self.assertEqual(len(gw.words), 0)
        called = []
        # "uOii": word, target (None for none), enabled and echo as integers.
        entries = {"status": gw.GlobalWord("status", lambda: called.append("status"), 1, 0),
                   "quiet": gw.GlobalWord("quiet", None, 0, 1)}
        gw.words = gw.GlobalVocabulary(entries)
        self.assertIsInstance(gw.words, dict)
        status, quiet = gw.words["status"], gw.words["quiet"]
        self.assertEqual((status.word, status.enabled, status.echo, callable(status.target)),
                         ("status", True, False, True))
        self.assertEqual((quiet.word, quiet.enabled, quiet.echo, quiet.target), ("quiet", False, True, None))
        gw.words["status"].target()
        self.assertEqual(called, ["status"])
        with self.assertRaises(KeyError):
            gw.words["missing"]


if __name__ == "__main__":
    unittest.main()
