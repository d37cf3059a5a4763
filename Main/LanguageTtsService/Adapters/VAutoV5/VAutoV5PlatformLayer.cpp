// Heap, lock, log and data-stream tables of the VAutoV5 engine.
#include "Main/LanguageTtsService/Adapters/VAutoV5/VAutoV5PlatformLayer.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

namespace DidaruzuDovodoro::Language::VAutoV5 {

namespace {

// Gives the engine function tables for memory, locks, logging and file streams, built on malloc,
// OSIL::Mutex, an EngineLogSink and POSIX descriptors. The GetInterface functions hand out
// constant tables, with opaque pointers for heap, log and data that the engine passes back into
// the calls. Data files are collected once, when vautov5_data_GetInterface scans the folders, and
// dataOpen resolves read requests against that list alone. The caller ends the heap with
// destroyHeap and the data class with releaseDataClass. This pointer serves dataError, whose
// argument names no sink.
std::atomic<EngineLogSink*> g_currentSink{nullptr};

// A growable heap over malloc that knows its blocks, so destroying it frees them all.
struct PrivateHeap {
    std::mutex mutex;
    // Only addresses in this set can be freed or resized through the heap.
    std::unordered_set<void*> blocks;
};

PrivateHeap* heapOf(void* heap) {
    return static_cast<PrivateHeap*>(heap);
}

void* heapAllocate(void* heap, size_t size) {
    // A request for 0 bytes still gets a block, so null means that memory ran out.
    void* block = std::malloc(size ? size : 1);
    // A null heap is allowed: the block is then untracked and has to be freed with a null heap as
    // well.
    if (block && heap) {
        std::lock_guard lock(heapOf(heap)->mutex);
        heapOf(heap)->blocks.insert(block);
    }
    return block;
}

void* heapAllocateZeroed(void* heap, size_t count, size_t size) {
    // Zero counts and sizes are raised to 1 separately, so 0 items of 16 bytes yield 16 bytes.
    void* block = std::calloc(count ? count : 1, size ? size : 1);
    if (block && heap) {
        std::lock_guard lock(heapOf(heap)->mutex);
        heapOf(heap)->blocks.insert(block);
    }
    return block;
}

void heapFree(void* heap, void* block) {
    if (!block)
        return;
    if (heap) {
        std::lock_guard lock(heapOf(heap)->mutex);
        // The entry goes before the memory does, so a second free of the same block finds nothing
        // and returns.
        if (heapOf(heap)->blocks.erase(block) == 0)
            return; // not ours: never free foreign memory
    }
    std::free(block);
}

void* heapReallocate(void* heap, void* block, size_t size) {
    if (!block)
        return heapAllocate(heap, size);
    if (!heap)
        return std::realloc(block, size ? size : 1);
    // Held across realloc and the bookkeeping. Otherwise another thread could be given the old
    // address by malloc and register it, and the erase below would then remove that thread's
    // entry.
    std::lock_guard lock(heapOf(heap)->mutex);
    // A block this heap does not know is left untouched and answered with null.
    if (heapOf(heap)->blocks.count(block) == 0)
        return nullptr;
    // On failure the old block stays valid and registered. Raising 0 to 1 keeps realloc from
    // treating the call as a free.
    void* moved = std::realloc(block, size ? size : 1);
    if (moved && moved != block) {
        heapOf(heap)->blocks.erase(block);
        heapOf(heap)->blocks.insert(moved);
    }
    return moved;
}

const VAUTO_HEAP_INTERFACE HEAP_TABLE = {heapAllocate, heapAllocateZeroed, heapReallocate, heapFree};

// The engine owns the new mutex through the handle until critsecDestroy; the first argument is
// ignored.
VAUTO_STATUS critsecCreate(void*, void** handle) {
    if (!handle)
        return VAUTO_ERR_ARGUMENT;
    *handle = new OSIL::Mutex();
    return VAUTO_OK;
}
// Accepts null, since deleting a null pointer does nothing. The mutex must no longer be in use.
VAUTO_STATUS critsecDestroy(void* handle) {
    delete static_cast<OSIL::Mutex*>(handle);
    return VAUTO_OK;
}
VAUTO_STATUS critsecEnter(void* handle) {
    if (!handle)
        return 0xFFFFFFFFu;
    static_cast<OSIL::Mutex*>(handle)->enter();
    return VAUTO_OK;
}
VAUTO_STATUS critsecLeave(void* handle) {
    if (!handle)
        return 0xFFFFFFFFu;
    static_cast<OSIL::Mutex*>(handle)->leave();
    return VAUTO_OK;
}

const VAUTO_CRITSEC_INTERFACE CRITSEC_TABLE = {critsecCreate, critsecDestroy, critsecEnter, critsecLeave};

std::wstring widenBytes(const char* text) {
    return OSIL::widen(text ? text : "");
}

void logError(void* adapter, uint32_t messageId, uint16_t pairCount, const char** keys, const char** values) {
    auto* sink = static_cast<EngineLogSink*>(adapter);
    if (!sink)
        return;
    sink->engineLog(EngineLogSink::Level::Debug, L"TTS Message:  Message Id = " + std::to_wstring(messageId));
    const int code = sink->cachedLanguageCode();
    // For these three codes, and when either array is missing, only the message id is logged and
    // the key and value pairs are skipped.
    if (code == 24 || code == 20 || code == 34 || !keys || !values)
        return;
    for (uint16_t i = 0; i < pairCount; ++i) {
        sink->engineLog(EngineLogSink::Level::Debug, L"         :  Key    = " + widenBytes(keys[i]));
        sink->engineLog(EngineLogSink::Level::Debug, L"         :  Value  = " + widenBytes(values[i]));
    }
}

void logDiagnostic(void* adapter, int16_t level, const char* message) {
    if (auto* sink = static_cast<EngineLogSink*>(adapter))
        sink->engineLog(EngineLogSink::Level::Info, L"TTS Diagnostic:  Level = " + std::to_wstring(level) +
                                                        L" Message = " + widenBytes(message));
}

const VAUTO_LOG_INTERFACE LOG_TABLE = {logError, logDiagnostic};

struct DataFile {
    std::string path;      // full path
    // Compared with the result of dataFileKey, which is why it is stored in lower case.
    std::string lowerName; // 8-bit lower-case name
};

struct DataClass {
    // The engine gets a pointer into this string, so the text lives only as long as the DataClass.
    std::string broker;
    std::vector<DataFile> files;
    std::string writeFolder; // write requests stay below the first folder
};

void* toHandle(int fd) {
    // Adding 1 keeps descriptor 0 from looking like a null handle: 0 becomes 1 and 3 becomes 4.
    // toFd takes the 1 off again.
    return reinterpret_cast<void*>(static_cast<intptr_t>(fd) + 1);
}
int toFd(void* handle) {
    return static_cast<int>(reinterpret_cast<intptr_t>(handle) - 1);
}

std::string joinPath(const std::string& folder, const std::string& name) {
    // Avoids a doubled slash. An empty folder would yield a path from the root; dataOpen turns an
    // empty write folder away before calling this.
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

bool endsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    // The length test comes first because the unsigned subtraction would wrap for a text shorter
    // than the suffix.
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// A relative name without "..", split on both separators; empty when it would leave the folder.
std::string safeRelativePath(const std::string& name) {
    // Refuses absolute names and names with a drive letter, such as "c:x".
    if (name.empty() || name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'))
        return {};
    std::string result;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..")
            return {};
        // Empty and "." parts vanish, so "a//b/./c" becomes "a/b/c", while one ".." anywhere
        // rejects the whole name.
        if (!part.empty() && part != ".")
            result += (result.empty() ? "" : "/") + part;
        start = end + 1;
    }
    return result;
}

VAUTO_STATUS dataOpen(void* dataClass, void* heap, const char* name, const char* mode, void** handle) {
    if (!name || !mode || !dataClass || !handle)
        return VAUTO_ERR_ARGUMENT;
    auto* data = static_cast<DataClass*>(dataClass);
    // Any mode that does not begin with 'r' is treated as a write.
    if (mode[0] == 'r') {
        if (std::strchr(name, '.'))
            return VAUTO_ERR_OPEN; // only listed data files are readable
        // Five extra bytes hold ".dat" and the terminator, since dataFileKey maps each character
        // to exactly one: "eng/voice" needs 9 + 5 = 14.
        char* key = static_cast<char*>(heapAllocate(heap, std::strlen(name) + 5));
        if (!key)
            return VAUTO_ERR_NO_MEMORY;
        const std::string built = dataFileKey(name);
        std::memcpy(key, built.c_str(), built.size() + 1);
        const DataFile* found = nullptr;
        // The first match wins, so with equal names in two folders the one scanned earlier is
        // opened.
        for (const DataFile& file : data->files)
            if (file.lowerName == key) {
                found = &file;
                break;
            }
        // Released before the result is examined, so neither outcome leaves the key in the heap.
        heapFree(heap, key);
        if (!found)
            return VAUTO_ERR_NOT_FOUND;
        const int fd = ::open(found->path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return VAUTO_ERR_OPEN;
        *handle = toHandle(fd);
        return VAUTO_OK;
    }
    const std::string relative = safeRelativePath(OSIL::narrow(OSIL::widen(name)));
    // An empty write name succeeds with a null handle. This must precede the next check, because
    // relative is empty here too and would turn it into an error.
    if (std::strlen(name) == 0) {
        *handle = nullptr;
        return VAUTO_OK;
    }
    if (relative.empty() || data->writeFolder.empty())
        return VAUTO_ERR_OPEN;
    // An existing file is truncated. Subfolders are not created, so a name below a missing one
    // fails.
    const int fd =
        ::open(joinPath(data->writeFolder, relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return VAUTO_ERR_OPEN;
    *handle = toHandle(fd);
    return VAUTO_OK;
}

VAUTO_STATUS dataClose(void* handle) {
    if (!handle || ::close(toFd(handle)) != 0)
        return VAUTO_ERR_CLOSE;
    return VAUTO_OK;
}

size_t dataRead(void* buffer, size_t size, size_t count, void* handle) {
    if (!handle || !buffer)
        return 0;
    // The result counts bytes, not items: 3 items of 4 bytes read in full return 12.
    const size_t total = size * count;
    size_t done = 0;
    // read may deliver less than asked, so it repeats until the request is met or the file ends.
    // End of file gives a short count, whereas an error discards the progress and returns 0.
    while (done < total) {
        const ssize_t n = ::read(toFd(handle), static_cast<char*>(buffer) + done, total - done);
        if (n < 0)
            return 0;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

VAUTO_STATUS dataSeek(void* handle, uint32_t offset, int32_t origin, int32_t direction) {
    int whence;
    switch (origin) {
    case 0:
        whence = SEEK_SET;
        break;
    case 1:
        whence = SEEK_CUR;
        break;
    case 2:
        whence = SEEK_END;
        break;
    default:
        return VAUTO_ERR_ARGUMENT;
    }
    // Larger offsets are refused before direction gives them a sign.
    if (offset > 0x7FFFFFFFu)
        return VAUTO_ERR_SEEK;
    // direction multiplies the offset: offset 10 with direction -1 and origin 2 lands 10 bytes
    // before the end.
    if (!handle || ::lseek(toFd(handle), static_cast<off_t>(offset) * direction, whence) < 0)
        return VAUTO_ERR_SEEK;
    return VAUTO_OK;
}

// Answers 0 for an open descriptor and all ones for a null or closed one.
uint32_t dataHandleTest(void* handle) {
    struct stat info {};
    return handle && ::fstat(toFd(handle), &info) == 0 ? 0u : 0xFFFFFFFFu;
}

VAUTO_STATUS dataError(void*) {
    // Loaded once, so the test and the call use the same pointer even if setCurrentLogSink runs in
    // between.
    if (EngineLogSink* sink = g_currentSink.load())
        sink->engineLog(EngineLogSink::Level::Info, L"TTS DataStream Error Callback has been called; WHY?");
    return VAUTO_OK;
}

size_t dataWrite(const void* buffer, size_t size, size_t count, void* handle) {
    if (!handle || !buffer)
        return 0;
    const size_t total = size * count;
    size_t done = 0;
    while (done < total) {
        const ssize_t n = ::write(toFd(handle), static_cast<const char*>(buffer) + done, total - done);
        // An error or a write without progress returns 0, even if earlier rounds already stored
        // some bytes.
        if (n <= 0)
            return 0;
        done += static_cast<size_t>(n);
    }
    return total;
}

// The initializer is positional, so the order has to follow the fields of VAUTO_DATA_INTERFACE.
// The last four entries stay null.
const VAUTO_DATA_INTERFACE DATA_TABLE = {
    dataOpen,       dataClose, dataRead,  dataSeek,
    dataHandleTest, dataError, dataWrite, {nullptr, nullptr, nullptr, nullptr}};

void sinkLog(EngineLogSink* sink, EngineLogSink::Level level, const std::wstring& text) {
    if (sink)
        sink->engineLog(level, text);
}

VAUTO_STATUS scanFolder(DataClass& data, const std::string& folder, EngineLogSink* sink) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return VAUTO_OK; // an empty or missing folder lists nothing
    VAUTO_STATUS status = VAUTO_OK;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Five characters is the shortest useful name: "x.dat" passes and "y.da" does not.
        if (name == "." || name == ".." || name.size() < 5)
            continue;
        const std::string path = joinPath(folder, name);
        struct stat info {};
        // Folders and entries that cannot be examined are skipped without failing the scan.
        if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
            continue;
        // The suffix test is case-sensitive, so a name ending in ".HDR" or ".DAT" is not picked
        // up.
        if (endsWith(name, ".hdr")) {
            sinkLog(sink, EngineLogSink::Level::Info, L"Opening Broker File -> " + OSIL::widen(path));
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                sinkLog(sink, EngineLogSink::Level::Error,
                        L"TTS: Unabled to Open File -> " + OSIL::widen(path));
                status = VAUTO_ERR_OPEN;
                // Leaves the loop instead of returning so that the folder is still closed below.
                break;
            }
            struct stat fileInfo {};
            if (::fstat(fd, &fileInfo) != 0) {
                ::close(fd);
                status = VAUTO_ERR_READ;
                break;
            }
            std::string bytes(static_cast<size_t>(fileInfo.st_size), '\0');
            const size_t got = dataRead(bytes.data(), 1, bytes.size(), toHandle(fd));
            ::close(fd);
            // The whole size reported by fstat must arrive; a shorter read fails the scan. An
            // empty file passes and adds nothing.
            if (got != bytes.size()) {
                status = VAUTO_ERR_READ;
                break;
            }
            data.broker += bytes;
        } else if (endsWith(name, ".dat")) {
            sinkLog(sink, EngineLogSink::Level::Info, L"Found dat File -> " + OSIL::widen(name));
            std::string lower = name;
            // Only A to Z change, so "Eng_Voice.dat" is listed as "eng_voice.dat" and answers a
            // request for "eng/voice".
            for (char& c : lower)
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            data.files.push_back({path, lower});
        }
    }
    ::closedir(dir);
    return status;
}

} // namespace

void setCurrentLogSink(EngineLogSink* sink) {
    g_currentSink.store(sink);
}

// Capitals are not lowered but become '-': "Eng/Voice" gives "-ng_-oice.dat" and misses a file
// listed as "eng_voice.dat". Different names can share a key, as "a b" and "a-b" do.
std::string dataFileKey(const std::string& name) {
    std::string key;
    key.reserve(name.size() + 4);
    for (char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            key += c;
        else if (c == '/')
            key += '_';
        else
            key += '-';
    }
    return key + ".dat";
}

VAUTO_STATUS vautov5_heap_GetInterface(void*, void*, const VAUTO_HEAP_INTERFACE** table, void** heap) {
    if (!table || !heap)
        return VAUTO_ERR_ARGUMENT;
    // Each call makes a separate heap, while the table is shared. The outputs are written only on
    // success.
    auto* created = new (std::nothrow) PrivateHeap();
    if (!created)
        return VAUTO_ERR_NO_MEMORY;
    created->blocks.reserve(64);
    *table = &HEAP_TABLE;
    *heap = created;
    return VAUTO_OK;
}

VAUTO_STATUS vautov5_critsec_GetInterface(const VAUTO_CRITSEC_INTERFACE** table, void** handle) {
    if (!table || !handle)
        return VAUTO_ERR_ARGUMENT;
    *table = &CRITSEC_TABLE;
    *handle = nullptr;
    return VAUTO_OK;
}

// The handle must be made from an EngineLogSink pointer, because logError and logDiagnostic cast
// it back to that type. With several base classes a pointer to the whole adapter may hold a
// different address.
VAUTO_STATUS vautov5_log_GetInterface(EngineLogSink* adapter, const VAUTO_LOG_INTERFACE** table,
                                      void** handle) {
    if (!table || !handle)
        return VAUTO_ERR_ARGUMENT;
    *table = &LOG_TABLE;
    *handle = adapter;
    return VAUTO_OK;
}

VAUTO_STATUS vautov5_data_GetInterface(uint16_t folderCount, const std::wstring* folders,
                                       const char** brokerInfo, const VAUTO_DATA_INTERFACE** table,
                                       void** handle, void** dataClass, EngineLogSink* sink) {
    if (!dataClass)
        return VAUTO_ERR_ARGUMENT;
    auto* data = new (std::nothrow) DataClass();
    if (!data)
        return VAUTO_ERR_NO_MEMORY;
    // The first folder also becomes the write folder. A failing scan discards everything gathered
    // so far and leaves the outputs unset.
    for (uint16_t i = 0; i < folderCount; ++i) {
        const std::string folder = OSIL::narrow(folders[i]);
        if (i == 0)
            data->writeFolder = folder;
        const VAUTO_STATUS status = scanFolder(*data, folder, sink);
        if (status != VAUTO_OK) {
            delete data;
            return status;
        }
    }
    // Taken after the last scan, because appending to the broker text could move its characters.
    // It stays valid until releaseDataClass.
    if (brokerInfo)
        *brokerInfo = data->broker.c_str();
    if (table)
        *table = &DATA_TABLE;
    if (handle)
        *handle = nullptr;
    *dataClass = data;
    return VAUTO_OK;
}

void releaseDataClass(void* dataClass) {
    delete static_cast<DataClass*>(dataClass);
}

// Takes no lock, so no other thread may still use the heap. Blocks the engine did not return are
// freed here, and pointers to them become invalid.
void destroyHeap(void* heap) {
    PrivateHeap* owned = heapOf(heap);
    if (!owned)
        return;
    for (void* block : owned->blocks)
        std::free(block);
    delete owned;
}

size_t heapBlockCount(void* heap) {
    if (!heap)
        return 0;
    std::lock_guard lock(heapOf(heap)->mutex);
    return heapOf(heap)->blocks.size();
}

} // namespace DidaruzuDovodoro::Language::VAutoV5
