"""Functions called when the application is unloaded: the functions of the extension module
`_voice_atunload`."""

from voice._extensions import forwarders

ATUNLOAD_FUNCTIONS = ("register", "unregister")
forwarders("_voice_atunload", ATUNLOAD_FUNCTIONS, globals())
__all__ = list(ATUNLOAD_FUNCTIONS)
