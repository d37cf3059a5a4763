// Bridge functions that carry the operator's speech from the active audio interface's input
// streams to the terminal library's input callback, and take each buffer back.
#pragma once

#include "lib_vextrel/platform/QxldApi.h"

#include <stdint.h>

extern "C" {
// Input audio: the format record inside the packet, its size (sizeof the record), the format
// (0 raw, 1 feature) and the packet's last header word (its sample rate). The record stays valid
// until it is handed back with QXLD_ReturnInputBuffer.
typedef void (*QXLD_AudioInputCallback)(void* data, uint32_t length, uint32_t format, uint32_t packetWord);
}

// Chooses the active interface's input streams: format 0, or 2 and 3 for the two-stream
// interfaces (101, 102). While input is started the streams in use are kept.
QXLD_API bool QXLD_AudioInputConfigure();
QXLD_API void QXLD_AudioInputPrepare();
// Configures, prepares and starts delivery to the receiver; true while input is started.
QXLD_API bool QXLD_AudioInputStart();
// True when the primary stream was stopped; input counts as stopped afterwards in every case.
QXLD_API bool QXLD_AudioInputStop();
QXLD_API void QXLD_SetupAudioInputNotification(QXLD_AudioInputCallback callback);
// Hands a buffer delivered to the callback back to its packet's producer.
QXLD_API void QXLD_ReturnInputBuffer(const void* buffer, int type);
