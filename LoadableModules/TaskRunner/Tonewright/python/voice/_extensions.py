"""Access to the terminal's extension modules, looked up at each call: the package imports without
the engine, and a module the engine (or a test) installs later is the one used."""

import importlib
import sys

NOT_AVAILABLE = "Rex environment not available"


def extension(name):
    """The extension module `name`; RuntimeError when the engine does not offer it."""
    module = sys.modules.get(name)
    if module is not None:
        return module
    try:
        return importlib.import_module(name)
    except ImportError as error:
        raise RuntimeError(NOT_AVAILABLE) from error


def forwarders(module_name, names, namespace):
    """Puts into `namespace` one function per name that calls the extension function of that name
    with the same arguments and returns its result."""
    for name in names:
        namespace[name] = _forwarder(module_name, name, namespace.get("__name__", "voice"))


def _forwarder(module_name, name, owner):
    def forward(*args, **kwargs):
        return getattr(extension(module_name), name)(*args, **kwargs)

    forward.__name__ = forward.__qualname__ = name
    forward.__module__ = owner
    forward.__doc__ = "Calls %s.%s with the same arguments." % (module_name, name)
    return forward
