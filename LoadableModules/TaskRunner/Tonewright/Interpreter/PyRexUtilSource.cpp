// The _pyrex_util module as the interpreter compiles it at start.
#include "LoadableModules/TaskRunner/Tonewright/Interpreter/PyRexUtilSource.h"

namespace Tonewright {

const char* const PYREX_UTIL_SOURCE = R"PYREX(
import collections
import importlib.util
import marshal
import os.path
import sys
import threading

import _voice


def remove_thread(tid):
    """Makes the threading module forget a thread that was ended from outside."""
    with threading._active_limbo_lock:
        thread = threading._active.get(tid)
        if thread is not None:
            try:
                thread._stop()
            except Exception:
                pass
            del threading._active[tid]


def abandon_thread(tid):
    """Forgets a thread that would not end, so that finalization does not wait for it."""
    thread = threading._active.get(tid)
    if thread is not None:
        lock = getattr(thread, "_tstate_lock", None)
        if lock is not None:
            with threading._shutdown_locks_lock:
                threading._shutdown_locks.discard(lock)
    with threading._active_limbo_lock:
        threading._active.pop(tid, None)


def release_starting_thread():
    """Finalization waits for the lock of every non-daemon thread, that of the thread which first
    imported threading (the interpreter's starting thread) included, and only that thread's own
    end releases it. When the interpreter ends on another thread it must not wait for it."""
    main = threading._main_thread
    if main.ident != threading.get_ident():
        lock = getattr(main, "_tstate_lock", None)
        if lock is not None:
            with threading._shutdown_locks_lock:
                threading._shutdown_locks.discard(lock)


def get_worker_threads():
    me = threading.current_thread()
    return [t for t in threading.enumerate()
            if t is not me and not isinstance(t, (threading._DummyThread, threading._MainThread))]


def get_worker_thread_ids():
    return [t.ident for t in get_worker_threads()]


def join_active_workers(timeout):
    for t in get_worker_threads():
        if t.is_alive():
            t.join(timeout)


_ModuleSuffix = collections.namedtuple("_ModuleSuffix", "suffix is_package is_bytecode")

_module_suffixes = [
    _ModuleSuffix("/__init__.pyo", True, True),
    _ModuleSuffix("/__init__.pyc", True, True),
    _ModuleSuffix("/__init__.py", True, False),
    _ModuleSuffix(".pyo", False, True),
    _ModuleSuffix(".pyc", False, True),
    _ModuleSuffix(".py", False, False),
]

_MAGIC = importlib.util.MAGIC_NUMBER

# Bytecode magic numbers (little-endian 16-bit) of the Python versions that made them.
_magic_versions = [
    (3000, 3131, "3.0"), (3140, 3151, "3.1"), (3160, 3180, "3.2"), (3190, 3230, "3.3"),
    (3250, 3310, "3.4"), (3320, 3351, "3.5"), (3360, 3379, "3.6"), (3390, 3394, "3.7"),
    (3400, 3413, "3.8"), (3420, 3425, "3.9"), (3430, 3439, "3.10"), (3450, 3495, "3.11"),
    (3500, 3531, "3.12"), (3550, 3599, "3.13"),
]


def _python_version_of_magic(magic):
    if len(magic) < 4 or magic[2:4] != b"\r\n":
        return "unknown (magic %s)" % magic[:4].hex()
    number = int.from_bytes(magic[:2], "little")
    for low, high, version in _magic_versions:
        if low <= number <= high:
            return version
    return "unknown (magic %d)" % number


def _this_python():
    return "%d.%d" % sys.version_info[:2]


class PythonBinLoader(object):
    """Finder and loader of the modules of an attached script archive."""

    def __init__(self, path_entry):
        split_off = []
        rest = path_entry
        while True:
            head, tail = os.path.split(rest)
            if tail == "python.bin":
                self.path_entry = head + "/python.bin"
                self.package_path = "/".join(split_off)
                return
            if not tail:
                raise ImportError("not a script archive path: %r" % (path_entry,), path=path_entry)
            split_off.append(tail)
            rest = head

    def _get_module_info(self, fullname):
        """(file path, is_package, is_bytecode, bytecode bytes or None) of the module.

        Bytecode that another Python version made is passed over for the source beside it;
        without one the import fails naming the module and both versions."""
        file_path = fullname.replace(".", "/")
        refused = None
        for entry in _module_suffixes:
            if refused is not None and entry.is_package != refused[1]:
                continue
            candidate = file_path + entry.suffix
            if not _voice._has_encrypted_file(candidate):
                continue
            if not entry.is_bytecode:
                return candidate, entry.is_package, False, None
            data = _voice._get_encrypted_file(candidate)
            if data[:4] == _MAGIC:
                return candidate, entry.is_package, True, data
            if refused is None:
                refused = (candidate, entry.is_package, data[:4])
        if refused is not None:
            raise ImportError(
                'bytecode of module "%s" (%s) was made by Python %s, this interpreter is Python %s'
                % (fullname, refused[0], _python_version_of_magic(refused[2]), _this_python()),
                name=fullname)
        raise ImportError('Can\'t find module "%s" in archive "%s"' % (fullname, self.path_entry),
                          name=fullname)

    def find_spec(self, fullname, target=None):
        try:
            file_path, is_package, is_bytecode, data = self._get_module_info(fullname)
        except ImportError as error:
            if error.msg.startswith("Can't find module"):
                return None
            raise
        origin = self.path_entry + "/" + file_path
        module_spec = importlib.util.spec_from_loader(fullname, self, origin=origin, is_package=is_package)
        module_spec.has_location = True
        module_spec.loader_state = (file_path, is_bytecode, data)
        if is_package:
            module_spec.submodule_search_locations = [os.path.dirname(origin)]
        return module_spec

    def invalidate_caches(self):
        pass

    def create_module(self, module_spec):
        return None

    def exec_module(self, module):
        module_spec = module.__spec__
        file_path, is_bytecode, data = module_spec.loader_state
        if is_bytecode:
            code = marshal.loads(data[8:])
        else:
            source = _voice._get_encrypted_file(file_path).decode("utf-8")
            source = source.replace("\r\n", "\n") + "\n"
            code = compile(source, module_spec.origin, "exec", dont_inherit=True)
        exec(code, module.__dict__)


sys.path_hooks.insert(0, PythonBinLoader)
sys.path_importer_cache.clear()
)PYREX";

} // namespace Tonewright
