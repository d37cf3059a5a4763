// The platform interfaces handed to the VAutoV5 engine in its install record: private heap,
// critical sections, log and data streams over the voice module folder.
#pragma once

#include "Platform/SpeechEngines/VAutoV5/VAutoV5Engine.h"

#include <cstdint>
#include <string>

namespace DidaruzuDovodoro::Language::VAutoV5 {

// Receives the engine's log entries; the log handle of the install record points to one.
class EngineLogSink {
public:
    enum class Level { Debug, Info, Error };
    virtual void engineLog(Level level, const std::wstring& text) = 0;
    // The adapter's cached language code (-1 unknown).
    virtual int cachedLanguageCode() const = 0;

protected:
    ~EngineLogSink() = default;
};

// The sink that the data-stream error entry reports through (the adapter that last started).
void setCurrentLogSink(EngineLogSink* sink);

VAUTO_STATUS vautov5_heap_GetInterface(void* unused1, void* unused2, const VAUTO_HEAP_INTERFACE** table,
                                       void** heap);
VAUTO_STATUS vautov5_critsec_GetInterface(const VAUTO_CRITSEC_INTERFACE** table, void** handle);
VAUTO_STATUS vautov5_log_GetInterface(EngineLogSink* adapter, const VAUTO_LOG_INTERFACE** table,
                                      void** handle);
// Scans the folders for *.hdr (concatenated into the broker text) and *.dat files. sink gets the
// scan's log lines (may be null).
VAUTO_STATUS vautov5_data_GetInterface(uint16_t folderCount, const std::wstring* folders,
                                       const char** brokerInfo, const VAUTO_DATA_INTERFACE** table,
                                       void** handle, void** dataClass, EngineLogSink* sink);

void releaseDataClass(void* dataClass);
void destroyHeap(void* heap);

// Live blocks of a heap (for tests).
size_t heapBlockCount(void* heap);

// The data-file key of a read request: lower-case letters and digits kept, '/' -> '_', any other
// character '-', then ".dat".
std::string dataFileKey(const std::string& name);

} // namespace DidaruzuDovodoro::Language::VAutoV5
