"""Suppressing the recognizer and template training: the functions of the extension module
`_voice_recognition`."""

from voice._extensions import forwarders

RECOGNITION_FUNCTIONS = ("set_suppress_recognition", "is_recognition_suppressed", "set_training_done_callback",
                         "get_number_of_untrained_templates")
forwarders("_voice_recognition", RECOGNITION_FUNCTIONS, globals())
__all__ = list(RECOGNITION_FUNCTIONS)
