#!/usr/bin/python3
"""The voice package's side of the terminal: it imports without the engine, offers the exception
classes the engine raises by name (those of `_voice` when it is there), forwards its functions to
the right extension function, and keeps the unload prohibitor the engine asks and thaws."""

import contextlib
import io
import threading
import unittest

import tonewright_voicepkg_support as support

EXCEPTIONS = ("ConfigNotFound", "ConfigAccessDenied", "ConfigInvalidValue", "DialogUndefinedError",
              "DialogRunningError", "CannotRunDialogError")


class WithoutEngineTest(unittest.TestCase):
    def setUp(self):
        support.remove_extensions(self)
        self.voice = support.fresh_voice()

    def test_imports_with_its_modules_and_the_names_the_engine_looks_up(self):
        import voice.atunload
        import voice.audio
        import voice.globalwords
        import voice.recognition
        for name in ("Dialog", "Node", "Link", "current_time", "task_unload_prohibitor",
                     "notify_task_can_be_unloaded", "last_prompt_spoken", "last_prompt_is_priority") + EXCEPTIONS:
            with self.subTest(name=name):
                self.assertTrue(hasattr(self.voice, name))
        for module, names in [(voice.globalwords, ("GlobalWord", "GlobalVocabulary", "words")),
                              (voice.audio, ("beep", "play", "stop_playing", "start_recording", "stop_recording")),
                              (voice.atunload, ("register", "unregister"))]:
            for name in names:
                self.assertTrue(hasattr(module, name), module.__name__ + "." + name)

    def test_own_exception_classes_with_the_qualified_names(self):
        for name in EXCEPTIONS:
            with self.subTest(name=name):
                cls = getattr(self.voice, name)
                self.assertTrue(issubclass(cls, Exception))
                self.assertEqual(cls.__module__ + "." + cls.__qualname__, "voice." + name)
                with self.assertRaisesRegex(cls, "^no such value$"):
                    raise cls("no such value")
        self.assertEqual(len({getattr(self.voice, name) for name in EXCEPTIONS}), len(EXCEPTIONS))

    def test_functions_raise_the_engines_text_for_a_missing_context(self):
        import voice.audio
        for function in (self.voice.log_message, self.voice.notify_task_can_be_unloaded, voice.audio.beep):
            with self.subTest(function=function.__name__):
                with self.assertRaisesRegex(RuntimeError, "^Rex environment not available$"):
                    function("x") if function is self.voice.log_message else function()


class ExceptionClassesFromEngineTest(unittest.TestCase):
    def test_the_classes_of_voice_are_those_voice_ext_raises(self):
        _, modules = support.install_extensions(self)
        engine_classes = {name: type(name, (Exception,), {"__module__": "voice"}) for name in EXCEPTIONS}
        for name, cls in engine_classes.items():
            setattr(modules["_voice"], name, cls)
        modules["_voice"].results["get_config_value"] = lambda name: (_ for _ in ()).throw(
            engine_classes["ConfigNotFound"]("configuration value " + name + " not found"))
        voice = support.fresh_voice()
        for name, cls in engine_classes.items():
            self.assertIs(getattr(voice, name), cls)
        with self.assertRaisesRegex(voice.ConfigNotFound, "^configuration value Speed not found$"):
            voice.get_config_value("Speed")


class ForwardingTest(unittest.TestCase):
    def setUp(self):
        support.remove_extensions(self)
        self.voice = support.fresh_voice()
        # Installed after the import: the package looks the modules up at each call.
        self.calls, self.modules = support.install_extensions(self, {
            "_voice.get_config_value": lambda name: "value of " + name,
            "_voice.getenv": lambda key, default=None: default,
            "_voice_recognition.is_recognition_suppressed": True,
        })

    def test_each_function_calls_its_extension_function_with_the_same_arguments(self):
        import voice.atunload
        import voice.audio
        import voice.recognition
        callback = print
        cases = [
            (self.voice.get_config_value, ("Speed",), {}, ("_voice", "get_config_value"), "value of Speed"),
            (self.voice.getenv, ("key", "fallback"), {}, ("_voice", "getenv"), "fallback"),
            (self.voice.set_tts_properties, (), {"pitch": 4}, ("_voice", "set_tts_properties"), None),
            (self.voice.set_event_callback, (callback, self.voice.EVENTTYPE.SLEEP), {}, ("_voice", "set_event_callback"),
             None),
            (self.voice.notify_task_can_be_unloaded, (), {}, ("_voice", "notify_task_can_be_unloaded"), None),
            (voice.audio.beep, (), {"pitch_in_hertz": 440.0, "duration_in_seconds": 0.5}, ("_voice_audio", "beep"), None),
            (voice.audio.start_recording, ("/tmp/a.wav", 1.5), {}, ("_voice_audio", "start_recording"), None),
            (voice.recognition.is_recognition_suppressed, (), {}, ("_voice_recognition", "is_recognition_suppressed"),
             True),
            (voice.atunload.register, (callback,), {}, ("_voice_atunload", "register"), None),
        ]
        for function, args, kwargs, (module, name), result in cases:
            with self.subTest(function=function.__module__ + "." + function.__name__):
                self.calls.clear()
                self.assertEqual(function(*args, **kwargs), result)
                self.assertEqual(self.calls, [(module, name, args, kwargs)])

    def test_every_voice_ext_function_offered_reaches_its_namesake(self):
        self.assertEqual(len(self.voice.VOICE_FUNCTIONS), len(set(self.voice.VOICE_FUNCTIONS)))
        for name in self.voice.VOICE_FUNCTIONS:
            self.calls.clear()
            getattr(self.voice, name)(name)
            self.assertEqual(self.calls, [("_voice", name, (name,), {})])

    def test_an_extension_error_reaches_the_script_unchanged(self):
        error = ValueError("speed must be between 1 and 9")

        def refuse(**_):
            raise error

        self.modules["_voice"].results["set_tts_properties"] = refuse
        with self.assertRaises(ValueError) as raised:
            self.voice.set_tts_properties(speed=10, pitch=5)
        self.assertIs(raised.exception, error)

    def test_event_types_are_the_numbers_the_engine_routes(self):
        types = {name: value for name, value in vars(self.voice.EVENTTYPE).items() if name.isupper()}
        self.assertEqual(types, {"SCANNER": 1, "BUTTONS": 2, "PRINT_COMPLETE": 3, "LOCALE_CHANGED": 4,
                                 "TRAINING_DONE": 5, "WAKEUP": 6, "SLEEP": 7, "OPERATOR_LOAD": 8})


class UnloadProhibitorTest(unittest.TestCase):
    def setUp(self):
        support.remove_extensions(self)
        self.voice = support.fresh_voice()
        self.fresh_prohibitor()

    def fresh_prohibitor(self):
        self.prohibitor = self.voice.Prohibitor()
        self.notified = []
        self.prohibitor._notify_when_allowed(lambda: self.notified.append(self.prohibitor.is_allowed()))

    def run_steps(self, steps):
        """Runs the named operations in turn; returns (is_allowed after each, notifications)."""
        answers = []
        for step in steps:
            getattr(self.prohibitor, step)()
            answers.append(self.prohibitor.is_allowed())
        return answers, len(self.notified)

    def test_answers_and_notifications(self):
        cases = [
            ("fresh", [], [], 0),
            ("prohibit then allow", ["prohibit", "allow"], [False, True], 1),
            ("nested prohibitions", ["prohibit", "prohibit", "allow", "allow"], [False, False, False, True], 1),
            ("allow without prohibit", ["allow", "allow"], [True, True], 0),
            ("allow below none then prohibit", ["allow", "prohibit"], [True, False], 0),
            ("frozen while allowed", ["_freeze", "prohibit", "_thaw"], [True, True, False], 0),
            ("frozen while prohibited", ["prohibit", "_freeze", "allow", "_thaw"], [False, False, False, True], 1),
            ("frozen steps replayed in order", ["_freeze", "allow", "prohibit", "_thaw"], [True, True, True, False], 0),
            ("thaw without freeze", ["prohibit", "_thaw", "allow"], [False, False, True], 1),
            ("freeze twice keeps the first answer", ["_freeze", "prohibit", "_freeze", "_thaw"], [True, True, True, False],
             0),
        ]
        for label, steps, answers, notifications in cases:
            with self.subTest(label):
                self.fresh_prohibitor()
                self.assertIs(self.prohibitor.is_allowed(), True)
                self.assertEqual(self.run_steps(steps), (answers, notifications))
                for answer in answers:
                    self.assertIsInstance(answer, bool)

    def test_a_notification_sees_the_allowed_answer(self):
        self.run_steps(["prohibit", "allow"])
        self.assertEqual(self.notified, [True])

    def test_notifications_registered_once_and_removed(self):
        other = []
        notify = lambda: other.append(1)
        self.prohibitor._notify_when_allowed(notify)
        self.prohibitor._notify_when_allowed(notify)
        self.run_steps(["prohibit", "allow"])
        self.assertEqual(other, [1])
        self.prohibitor._remove_notification(notify)
        self.prohibitor._remove_notification(notify)
        self.run_steps(["prohibit", "allow"])
        self.assertEqual(other, [1])
        self.assertEqual(len(self.notified), 2)

    def test_a_failing_notification_neither_fails_allow_nor_silences_the_others(self):
        def fail():
            raise RuntimeError("Rex environment not available")

        prohibitor = self.voice.Prohibitor()
        later = []
        prohibitor._notify_when_allowed(fail)
        prohibitor._notify_when_allowed(lambda: later.append(1))
        prohibitor.prohibit()
        errors = io.StringIO()
        with contextlib.redirect_stderr(errors):
            prohibitor.allow()
        self.assertEqual(later, [1])
        self.assertIn("Rex environment not available", errors.getvalue())

    def test_prohibits_for_the_length_of_a_with_block(self):
        with self.prohibitor as held:
            self.assertIs(held, self.prohibitor)
            self.assertIs(self.prohibitor.is_allowed(), False)
        self.assertIs(self.prohibitor.is_allowed(), True)
        self.assertEqual(self.notified, [True])

    def test_threads_prohibiting_and_allowing_leave_it_allowed(self):
        start = threading.Barrier(8)

        def work():
            start.wait()
            for _ in range(500):
                self.prohibitor.prohibit()
                self.prohibitor.allow()

        threads = [threading.Thread(target=work) for _ in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertIs(self.prohibitor.is_allowed(), True)
        self.assertGreaterEqual(len(self.notified), 1)

    def test_the_package_prohibitor_tells_the_engine_through_its_function(self):
        calls, _ = support.install_extensions(self)
        voice = self.voice
        voice.task_unload_prohibitor._notify_when_allowed(voice.notify_task_can_be_unloaded)
        voice.task_unload_prohibitor.prohibit()
        self.assertEqual(calls, [])
        voice.task_unload_prohibitor.allow()
        self.assertEqual(calls, [("_voice", "notify_task_can_be_unloaded", (), {})])
        voice.task_unload_prohibitor._remove_notification(voice.notify_task_can_be_unloaded)
        voice.task_unload_prohibitor.prohibit()
        voice.task_unload_prohibitor.allow()
        self.assertEqual(len(calls), 1)


if __name__ == "__main__":
    unittest.main()
