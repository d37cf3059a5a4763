"""Beeps, playing and recording sound files: the functions of the extension module `_voice_audio`."""

from voice._extensions import forwarders

AUDIO_FUNCTIONS = ("beep", "play", "stop_playing", "start_recording", "stop_recording")
forwarders("_voice_audio", AUDIO_FUNCTIONS, globals())
__all__ = list(AUDIO_FUNCTIONS)
