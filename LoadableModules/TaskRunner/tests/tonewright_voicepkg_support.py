"""Test support for the voice package: the package imported afresh from the folder the build
installs it in, and recording stand-ins of the terminal's extension modules."""

import importlib
import os
import sys
import types

PACKAGE_DIR = os.environ.get("VOICEPKG_DIR") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "Tonewright", "python")
EXTENSIONS = ("_voice", "_voice_audio", "_voice_recognition", "_voice_devicemessage", "_voice_atunload")

if PACKAGE_DIR not in sys.path:
    sys.path.insert(0, PACKAGE_DIR)


class RecordingExtension(types.ModuleType):
    """An extension module whose every function records its call, in one list shared by all
    stand-ins, and answers what `results` gives for its name (a callable is called with the
    arguments)."""

    def __init__(self, name, calls, results=None):
        super().__init__(name)
        self.calls = calls
        self.results = dict(results or {})

    def __getattr__(self, attr):
        if attr.startswith("__"):
            raise AttributeError(attr)

        def record(*args, **kwargs):
            self.calls.append((self.__name__, attr, args, kwargs))
            result = self.results.get(attr)
            return result(*args, **kwargs) if callable(result) else result

        record.__name__ = attr
        return record


def drop_package():
    for name in [name for name in sys.modules if name == "voice" or name.startswith("voice.")]:
        del sys.modules[name]


def fresh_voice():
    """The package imported anew (its module-level state and exception classes made again)."""
    drop_package()
    return importlib.import_module("voice")


def install_extensions(test, results=None):
    """Recording stand-ins of the five extension modules for the length of one test; returns the
    shared call list and the stand-ins by name. `results` maps "module.function" to answers."""
    calls = []
    modules = {}
    for name in EXTENSIONS:
        own = {key.split(".", 1)[1]: value for key, value in (results or {}).items() if key.split(".", 1)[0] == name}
        modules[name] = RecordingExtension(name, calls, own)
    saved = {name: sys.modules.get(name) for name in EXTENSIONS}
    sys.modules.update(modules)

    def restore():
        for name, module in saved.items():
            if module is None:
                sys.modules.pop(name, None)
            else:
                sys.modules[name] = module

    test.addCleanup(restore)
    return calls, modules


def remove_extensions(test):
    """No extension module importable for the length of one test (as outside the engine)."""
    saved = {name: sys.modules.pop(name) for name in EXTENSIONS if name in sys.modules}
    test.addCleanup(sys.modules.update, saved)
