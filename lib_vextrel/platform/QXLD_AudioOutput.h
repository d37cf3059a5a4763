// Bridge functions for the active audio interface's output stream, prompt notices and the
// prompt timing marks of the speech performance tracking.
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

#include <string>

QXLD_API int QXLD_AudioOutputGetSampleRate();
// Buffers queued and not yet played.
QXLD_API int QXLD_AudioOutputIsPending();
QXLD_API bool QXLD_AudioOutputReset();
// Copies length bytes of PCM into a free packet of the stream and queues it. False without a
// stream, without a free packet, or when length exceeds the packet's capacity.
QXLD_API bool QXLD_AudioOutputSubmit(const void* samples, unsigned long length);
QXLD_API void QXLD_AudioOutputNotifyPromptStart();
QXLD_API void QXLD_AudioOutputNotifyPromptEnd();
// tick: milliseconds of the system tick counter.
QXLD_API void QXLD_markPromptStart(const std::wstring& prompt, unsigned long tick);
QXLD_API void QXLD_markFirstAudioBuffer(unsigned long tick);
QXLD_API void QXLD_RefreshSamplingFrequency();

// Names other callers use.
QXLD_API bool QXLD_AudioOutputSubmitBuffer(const void* samples, unsigned long length);
QXLD_API void QXLD_promptStartNotification();
QXLD_API void QXLD_promptEndNotification();
QXLD_API void QXLD_refreshSamplingFrequency();
