// The memory, lock, log and data-file services the Expressive engine calls back: interface
// tables, the private heap, the data folder scan and the engine's file streams.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "Platform/SpeechEngines/Expressive/VeEngine.h"

#include <cstdint>
#include <memory>
#include <string>

namespace DidaruzuDovodoro::Language::Expressive {

// Result codes.
inline constexpr uint32_t VE_OK = 0;
inline constexpr uint32_t VE_ERR_OPEN = 0x80000003u;
inline constexpr uint32_t VE_ERR_READ = 0x80000004u;
inline constexpr uint32_t VE_ERR_NULL_CLASS = 0x80000006u;
inline constexpr uint32_t VE_ERR_INVALID = 0x80000007u;
inline constexpr uint32_t VE_ERR_NO_MEMORY = 0x8000000Au;
inline constexpr uint32_t VE_ERR_NOT_FOUND = 0x80000014u;
inline constexpr uint32_t VE_ERR_CLOSE = 0x80000103u;
inline constexpr uint32_t VE_ERR_SEEK = 0x80000104u;
inline constexpr uint32_t VE_ERR_NULL_MUTEX = 0xFFFFFFFFu;
inline constexpr uint32_t VE_ERR_NO_HEAP = 0x80000001u;

inline constexpr uint32_t PRIVATE_HEAP_INITIAL_SIZE = 0x40000;

// What the log callbacks write through: the log handle given to the engine is one of these.
class EngineLogTarget {
public:
    virtual std::shared_ptr<Logger> engineLogger() const = 0;
    virtual int engineLanguageIndex() const = 0;

protected:
    ~EngineLogTarget() = default;
};

// The interface tables (live as long as the program).
const VeHeapInterface& heapInterface();
const VeCritsecInterface& critsecInterface();
const VeLogInterface& logInterface();
const VeDataInterface& dataInterface();

// Set-up functions, called in this order before the engine is initialised.
uint32_t ve_heap_GetInterface(void* unused1, void* unused2, const VeHeapInterface** table, void** heap);
uint32_t ve_critsec_GetInterface(const VeCritsecInterface** table, void** handle);
uint32_t ve_log_GetInterface(EngineLogTarget* target, const VeLogInterface** table, void** handle);
// directories: directoryCount wide folder texts. brokerField: where the broker text goes, or null
// when it is already set.
uint32_t ve_data_GetInterface(uint32_t directoryCount, const wchar_t* const* directories, char** brokerField,
                              const VeDataInterface** table, void** handle, VeDataClass** dataClass);
// After the engine is closed: drops the log handle, the data class, the lock handle and the heap.
uint32_t releasePlatformInterfaces(VeInstallInfo& install);
uint32_t releaseEngineDataClass(VeDataClass* dataClass);

// The scan of the data folders: ".dat" files into the list, ".hdr" contents into the broker text.
uint32_t collectEngineDataFiles(uint32_t directoryCount, const wchar_t* const* directories, char** brokerText,
                                VeDataFileEntry** listHead, const std::shared_ptr<Logger>& logger);

// The lookup name of a resource name: [a-z0-9] kept, '/' -> '_', anything else -> '-', ".dat".
std::string resourceLookupName(const std::string& name);

// The logger the stream-error callback writes through (that of the adapter initialised last).
void setStreamErrorLogger(std::shared_ptr<Logger> logger);

// Where engine write streams are created: "<data root>EngineScratch/".
std::wstring engineScratchDirectory();

// Number of live blocks of a private heap (for tests).
size_t privateHeapBlockCount(void* heap);

} // namespace DidaruzuDovodoro::Language::Expressive
