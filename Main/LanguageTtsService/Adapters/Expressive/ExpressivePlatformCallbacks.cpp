// The Expressive engine's platform callbacks over malloc, OSIL mutexes, the logger and POSIX files.
#include "Main/LanguageTtsService/Adapters/Expressive/ExpressivePlatformCallbacks.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Mutex.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

namespace DidaruzuDovodoro::Language::Expressive {

namespace {

// A private heap: blocks of the C heap tracked so that destroying the heap frees them all.
struct PrivateHeap {
    // Guards blocks, and is held by the allocation, resize, free and count functions; destroyHeap
    // does not take it.
    std::mutex mutex;
    std::unordered_set<void*> blocks;
};

// The block is entered in the heap's set after malloc succeeds, which is what lets heapFree and
// heapRealloc recognise it later. A null heap or a failed malloc gives null.
void* heapAlloc(void* heap, uint32_t size) {
    auto* h = static_cast<PrivateHeap*>(heap);
    if (!h)
        return nullptr;
    // A request for 0 bytes takes 1, so success yields a non-null pointer that can be tracked and
    // freed.
    void* block = std::malloc(size ? size : 1);
    if (!block)
        return nullptr;
    std::lock_guard lock(h->mutex);
    h->blocks.insert(block);
    return block;
}

void* heapAllocZeroed(void* heap, uint32_t count, uint32_t size) {
    // The product is formed in 64 bits because 32 bits would wrap: 65536 * 65536 would become 0
    // and a tiny block would pass for a huge one. Here it exceeds UINT32_MAX and null is returned.
    const uint64_t bytes = static_cast<uint64_t>(count) * size;
    if (bytes > UINT32_MAX)
        return nullptr;
    void* block = heapAlloc(heap, static_cast<uint32_t>(bytes));
    if (block)
        std::memset(block, 0, static_cast<size_t>(bytes));
    return block;
}

// Resizes a block this heap tracks. A pointer that is not in the set gives null and is left
// untouched.
void* heapRealloc(void* heap, void* block, uint32_t size) {
    auto* h = static_cast<PrivateHeap*>(heap);
    if (!h)
        return nullptr;
    // This must come before the lock below: heapAlloc takes the same mutex, and std::mutex cannot
    // be locked twice by one thread.
    if (!block)
        return heapAlloc(heap, size);
    std::lock_guard lock(h->mutex);
    if (!h->blocks.count(block))
        return nullptr;
    void* moved = std::realloc(block, size ? size : 1);
    // When realloc fails the old block is still valid, so it stays in the set and remains the
    // caller's to use or free.
    if (!moved)
        return nullptr;
    h->blocks.erase(block);
    h->blocks.insert(moved);
    return moved;
}

// Returns 1 when the block was freed, and 0 for a null argument or a block this heap does not
// hold. Because the entry is erased before the free, a second call with the same pointer finds
// nothing and returns 0.
int32_t heapFree(void* heap, void* block) {
    auto* h = static_cast<PrivateHeap*>(heap);
    if (!h || !block)
        return 0;
    std::lock_guard lock(h->mutex);
    if (!h->blocks.erase(block))
        return 0;
    std::free(block);
    return 1;
}

// Frees whatever was not freed individually, then the heap record. No lock is taken, since the
// mutex dies with the record: no other heap call may be running or follow. Null is accepted.
void destroyHeap(void* heap) {
    auto* h = static_cast<PrivateHeap*>(heap);
    if (!h)
        return;
    for (void* block : h->blocks)
        std::free(block);
    delete h;
}

// The first two arguments are ignored. The mutex is recorded nowhere else, so it lives until
// deleteEngineMutex gets the same handle; releasePlatformInterfaces does not free it.
uint32_t createEngineMutex(void*, void*, void** handleOut) {
    if (!handleOut)
        return VE_ERR_INVALID;
    *handleOut = new (std::nothrow) OSIL::Mutex();
    return VE_OK;
}

uint32_t deleteEngineMutex(void* handle) {
    delete static_cast<OSIL::Mutex*>(handle);
    return VE_OK;
}

uint32_t enterEngineMutex(void* handle) {
    if (!handle)
        return VE_ERR_NULL_MUTEX;
    static_cast<OSIL::Mutex*>(handle)->enter();
    return VE_OK;
}

uint32_t leaveEngineMutex(void* handle) {
    if (!handle)
        return VE_ERR_NULL_MUTEX;
    static_cast<OSIL::Mutex*>(handle)->leave();
    return VE_OK;
}

// Maps each byte to the character of the same number, so no encoding error can arise; null gives
// an empty string. The cast to unsigned char matters where char is signed: byte 0xE9 becomes 0xE9,
// not a negative value.
std::wstring widenBytes(const char* text) {
    std::wstring out;
    for (const char* p = text ? text : ""; *p; ++p)
        out += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    return out;
}

// Folds "no logger" and "logging off" into one null result, so that logEngineMessage can leave
// before it builds any text.
std::shared_ptr<Logger> enabled(const std::shared_ptr<Logger>& logger) {
    return isLoggingOn(logger) ? logger : nullptr;
}

// Logs the message id, then count key and value pairs taken from two parallel arrays. The handle
// is the EngineLogTarget that ve_log_GetInterface stored; its logger and language are asked for on
// each call, so changes there take effect at the next message.
void logEngineMessage(void* handle, uint32_t messageId, uint32_t count, const char* const* keys,
                      const char* const* values) {
    auto* target = static_cast<EngineLogTarget*>(handle);
    if (!target)
        return;
    const auto logger = enabled(target->engineLogger());
    if (!logger)
        return;
    logger->debug(L"TTS Message:  Message Id = " + std::to_wstring(messageId));
    // For these three language indexes, or when either array is null, the id line is all that is
    // logged.
    const int language = target->engineLanguageIndex();
    if (language == 24 || language == 20 || language == 34 || !keys || !values)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        logger->debug(L"         :  Key    = " + widenBytes(keys[i]));
        logger->debug(L"         :  Value  = " + widenBytes(values[i]));
    }
}

void logEngineDiagnostic(void* handle, int32_t level, const char* message) {
    auto* target = static_cast<EngineLogTarget*>(handle);
    if (!target)
        return;
    BRONTHEIM_LOG(target->engineLogger(), info,
                  L"TTS Diagnostic:  Level = " + std::to_wstring(level) + L" Message = " +
                      widenBytes(message));
}

// A stream handle is the file descriptor plus one, so that no valid stream is null.
void* toStream(int fd) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(fd) + 1);
}
// Undoes toStream: descriptor 0 travels as 1 and comes back as 0. A null stream becomes -1, which
// the POSIX calls reject, so the stream callbacks need no null test of their own.
int toFd(void* stream) {
    return stream ? static_cast<int>(reinterpret_cast<intptr_t>(stream) - 1) : -1;
}

// Guards g_streamLogger. Readers copy the pointer under the lock and log after releasing it, so
// the lock is not held during logging and the logger cannot vanish halfway.
std::mutex g_streamLoggerMutex;
std::shared_ptr<Logger> g_streamLogger;

// Opens a data file for reading or a scratch file for writing, decided by the first character of
// mode alone: "r" and "rb" read, anything else writes and truncates. The handle is nulled first,
// so a failed open leaves no stale stream behind.
uint32_t openEngineStream(void* dataClass, void* heap, const char* name, const char* mode, void** handleOut) {
    if (handleOut)
        *handleOut = nullptr;
    if (!name || !mode || !dataClass || !handleOut)
        return VE_ERR_INVALID;
    if (mode[0] == 'r') {
        // Names with a '.' are not resource names; the engine is served its data files only.
        if (std::strchr(name, '.'))
            return VE_ERR_NOT_FOUND;
        // The 5 extra bytes hold ".dat" and the terminator, as resourceLookupName keeps the length
        // of the name: "ab" becomes "ab.dat", 7 bytes with its terminator. A null heap ends here
        // as VE_ERR_NO_MEMORY.
        char* built = static_cast<char*>(heapAlloc(heap, static_cast<uint32_t>(std::strlen(name) + 5)));
        if (!built)
            return VE_ERR_NO_MEMORY;
        const std::string lookup = resourceLookupName(name);
        std::memcpy(built, lookup.c_str(), lookup.size() + 1);
        const VeDataFileEntry* found = nullptr;
        // The first match wins. The list is in folder order, so with the same file name in two
        // folders the one from the earlier folder is opened.
        for (const VeDataFileEntry* e = static_cast<VeDataClass*>(dataClass)->files; e; e = e->next) {
            if (std::strcmp(e->lookupName, built) == 0) {
                found = e;
                break;
            }
        }
        heapFree(heap, built);
        if (!found)
            return VE_ERR_NOT_FOUND;
        const std::string path = OSIL::narrow(OSIL::fromUtf16(found->fullPath));
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return VE_ERR_OPEN;
        *handleOut = toStream(fd);
        return VE_OK;
    }
    // Write streams are confined to the scratch folder.
    const std::wstring relative = OSIL::widen(name);
    // An empty name reports success with a null handle; reads and writes on that handle then
    // transfer 0 bytes.
    if (relative.empty())
        return VE_OK;
    if (!OSIL::isSafeRelativePath(relative))
        return VE_ERR_OPEN;
    // Both folders are created on demand, parent first. The mkdir results are ignored because the
    // folders usually exist already; a real failure shows up when the open below fails.
    const std::wstring scratch = engineScratchDirectory();
    ::mkdir(OSIL::nativePath(OSIL::getDataRoot()).c_str(), 0700);
    ::mkdir(OSIL::nativePath(scratch).c_str(), 0700);
    std::wstring path;
    try {
        // The substr drops the trailing slash that engineScratchDirectory puts on. A path
        // joinConfined refuses by throwing becomes an error code here, so the exception does not
        // pass into the engine.
        path = OSIL::joinConfined(scratch.substr(0, scratch.size() - 1), relative);
    } catch (const std::exception&) {
        return VE_ERR_OPEN;
    }
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, and an
    // existing file is emptied.
    const int fd =
        ::open(OSIL::nativePath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return VE_ERR_OPEN;
    *handleOut = toStream(fd);
    return VE_OK;
}

uint32_t closeEngineStream(void* stream) {
    return ::close(toFd(stream)) == 0 ? VE_OK : VE_ERR_CLOSE;
}

// Returns bytes, not items: with size 4, count 10 and 25 bytes left in the file the result is 25.
// The loop continues after short reads until the request is met or the file ends. A read error
// gives 0, even if some bytes had already arrived.
uint32_t readEngineStream(void* buffer, uint32_t size, uint32_t count, void* stream) {
    const uint64_t want = static_cast<uint64_t>(size) * count;
    if (!buffer || want > UINT32_MAX)
        return 0;
    size_t done = 0;
    while (done < want) {
        const ssize_t n =
            ::read(toFd(stream), static_cast<char*>(buffer) + done, static_cast<size_t>(want - done));
        if (n < 0)
            return 0;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<uint32_t>(done);
}

// Moves by offset * factor from the start, the current position or the end (origin 0, 1, 2).
uint32_t seekEngineStream(void* stream, uint32_t offset, uint32_t origin, uint32_t factor) {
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
        return VE_ERR_INVALID;
    }
    if (offset > 0x7FFFFFFFu)
        return VE_ERR_SEEK;
    // The product wraps modulo 2^32 and is then read as signed, which is how a backward move is
    // expressed: offset 16 with factor 0xFFFFFFFF gives 0xFFFFFFF0, that is -16.
    const auto distance = static_cast<int32_t>(offset * factor);
    return ::lseek(toFd(stream), distance, whence) < 0 ? VE_ERR_SEEK : VE_OK;
}

// Tells whether fstat accepts the stream's descriptor; the size itself is not handed back.
uint32_t checkEngineStreamSize(void* stream) {
    struct stat st {};
    return ::fstat(toFd(stream), &st) == 0 ? VE_OK : 0xFFFFFFFFu;
}

uint32_t reportEngineStreamError(void*) {
    std::shared_ptr<Logger> logger;
    {
        std::lock_guard lock(g_streamLoggerMutex);
        logger = g_streamLogger;
    }
    BRONTHEIM_LOG(logger, info, L"TTS DataStream Error Callback has been called; WHY?");
    return VE_OK;
}

// The counterpart of readEngineStream, also counting bytes. Any failed or zero-length write
// returns 0, although earlier parts may already be in the file.
uint32_t writeEngineStream(const void* buffer, uint32_t size, uint32_t count, void* stream) {
    const uint64_t want = static_cast<uint64_t>(size) * count;
    if (!buffer || want > UINT32_MAX)
        return 0;
    size_t done = 0;
    while (done < want) {
        const ssize_t n =
            ::write(toFd(stream), static_cast<const char*>(buffer) + done, static_cast<size_t>(want - done));
        if (n <= 0)
            return 0;
        done += static_cast<size_t>(n);
    }
    return static_cast<uint32_t>(done);
}

void freeFileList(VeDataFileEntry* head) {
    while (head) {
        // Read before the entry is freed, as the entry may not be touched afterwards.
        VeDataFileEntry* next = head->next;
        std::free(head->fullPath);
        std::free(head->lookupName);
        std::free(head);
        head = next;
    }
}

bool endsWith(const std::string& name, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
}

// Appends the whole file to the broker text.
uint32_t appendBrokerFile(const std::wstring& path, char** brokerText,
                          const std::shared_ptr<Logger>& logger) {
    BRONTHEIM_LOG(logger, info, L"Opening Broker File -> " + path);
    const int fd = ::open(OSIL::nativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        BRONTHEIM_LOG(logger, error, L"TTS: Unabled to Open File -> " + path);
        return VE_ERR_OPEN;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 0 || st.st_size > 0x7FFFFFFF) {
        ::close(fd);
        return VE_ERR_READ;
    }
    const size_t fileSize = static_cast<size_t>(st.st_size);
    const size_t existing = *brokerText ? std::strlen(*brokerText) : 0;
    // Room for the old text, the file and one terminator: 10 characters plus a 20-byte file need
    // 31 bytes. If realloc fails, *brokerText still points at the old text, which the caller goes
    // on owning.
    char* grown = static_cast<char*>(std::realloc(*brokerText, existing + fileSize + 1));
    if (!grown) {
        ::close(fd);
        return VE_ERR_NO_MEMORY;
    }
    *brokerText = grown;
    size_t done = 0;
    while (done < fileSize) {
        const ssize_t n = ::read(fd, grown + existing + done, fileSize - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    // Terminated at what was really read, so the text is a valid string even when a short read
    // makes the function return VE_ERR_READ.
    grown[existing + done] = '\0';
    ::close(fd);
    return done == fileSize ? VE_OK : VE_ERR_READ;
}

// Uses malloc because freeFileList releases the copy with free. Null when memory runs out.
char16_t* copyUtf16(const std::u16string& text) {
    auto* out = static_cast<char16_t*>(std::malloc((text.size() + 1) * sizeof(char16_t)));
    if (out) {
        std::copy(text.begin(), text.end(), out);
        out[text.size()] = u'\0';
    }
    return out;
}

} // namespace

// The table is a function-local static, so its address stays valid while the program runs. Its
// entries are positional and must follow the member order of VeHeapInterface; the same holds for
// the three tables below.
const VeHeapInterface& heapInterface() {
    static const VeHeapInterface table{heapAlloc, heapAllocZeroed, heapRealloc, heapFree};
    return table;
}

const VeCritsecInterface& critsecInterface() {
    static const VeCritsecInterface table{createEngineMutex, deleteEngineMutex, enterEngineMutex,
                                          leaveEngineMutex};
    return table;
}

const VeLogInterface& logInterface() {
    static const VeLogInterface table{logEngineMessage, logEngineDiagnostic};
    return table;
}

const VeDataInterface& dataInterface() {
    static const VeDataInterface table{openEngineStream, closeEngineStream,     readEngineStream,
                                       seekEngineStream, checkEngineStreamSize, reportEngineStreamError,
                                       writeEngineStream};
    return table;
}

// Creates a fresh heap for the caller, who ends it through releasePlatformInterfaces. On failure
// neither output is written.
uint32_t ve_heap_GetInterface(void*, void*, const VeHeapInterface** table, void** heap) {
    if (!table || !heap)
        return VE_ERR_INVALID;
    auto* created = new (std::nothrow) PrivateHeap();
    if (!created)
        return VE_ERR_NO_HEAP;
    created->blocks.reserve(64);
    *table = &heapInterface();
    *heap = created;
    return VE_OK;
}

uint32_t ve_critsec_GetInterface(const VeCritsecInterface** table, void** handle) {
    if (!table || !handle)
        return VE_ERR_INVALID;
    *table = &critsecInterface();
    *handle = nullptr;
    return VE_OK;
}

// The target is stored as a plain pointer and not owned, so it must outlive the engine's use of
// the handle. A null target is allowed: the log callbacks then return at once.
uint32_t ve_log_GetInterface(EngineLogTarget* target, const VeLogInterface** table, void** handle) {
    if (!table || !handle)
        return VE_ERR_INVALID;
    *table = &logInterface();
    *handle = target;
    return VE_OK;
}

// Scans the directories and hands out a data class that owns the file list and the broker text.
// *brokerField receives the same pointer as record->brokerText, so the caller must not free it.
// With a null brokerField the header files are not read at all. On failure *dataClass is null and
// *brokerField is unchanged.
uint32_t ve_data_GetInterface(uint32_t directoryCount, const wchar_t* const* directories, char** brokerField,
                              const VeDataInterface** table, void** handle, VeDataClass** dataClass) {
    if (!dataClass)
        return VE_ERR_INVALID;
    *dataClass = nullptr;
    auto* record = static_cast<VeDataClass*>(std::calloc(1, sizeof(VeDataClass)));
    if (!record)
        return VE_ERR_NO_MEMORY;
    std::shared_ptr<Logger> logger;
    {
        std::lock_guard lock(g_streamLoggerMutex);
        logger = g_streamLogger;
    }
    char* broker = nullptr;
    const uint32_t rc = collectEngineDataFiles(directoryCount, directories, brokerField ? &broker : nullptr,
                                               &record->files, logger);
    // collectEngineDataFiles has already freed its partial list and text, which leaves just the
    // record to free.
    if (rc != VE_OK) {
        std::free(record);
        return rc;
    }
    if (brokerField)
        *brokerField = broker;
    record->brokerText = broker;
    if (table)
        *table = &dataInterface();
    if (handle)
        *handle = nullptr;
    *dataClass = record;
    return VE_OK;
}

uint32_t releaseEngineDataClass(VeDataClass* dataClass) {
    if (!dataClass)
        return VE_ERR_NULL_CLASS;
    std::free(dataClass->brokerText);
    freeFileList(dataClass->files);
    std::free(dataClass);
    return VE_OK;
}

// Undoes the four GetInterface calls for one install record. Fields are nulled as they are
// released, so a second call finds nothing left to free. Engine mutexes and open streams are not
// covered.
uint32_t releasePlatformInterfaces(VeInstallInfo& install) {
    install.logHandle = nullptr;
    if (install.dataClass) {
        releaseEngineDataClass(install.dataClass);
        install.dataClass = nullptr;
        install.brokerText = nullptr; // owned by the data class
    }
    install.critsecHandle = nullptr;
    destroyHeap(install.heapHandle);
    install.heapHandle = nullptr;
    return VE_OK;
}

// Builds the list of .dat files and joins the .hdr files into one text, folder by folder in the
// order given. A null or unreadable folder is skipped without an error, so success may mean an
// empty list. On an error code everything gathered is freed and both outputs are null.
uint32_t collectEngineDataFiles(uint32_t directoryCount, const wchar_t* const* directories, char** brokerText,
                                VeDataFileEntry** listHead, const std::shared_ptr<Logger>& logger) {
    if (brokerText)
        *brokerText = nullptr;
    *listHead = nullptr;
    VeDataFileEntry** tail = listHead;
    char* broker = nullptr;
    uint32_t rc = VE_OK;
    for (uint32_t d = 0; d < directoryCount && rc == VE_OK; ++d) {
        if (!directories || !directories[d])
            continue;
        std::wstring folder = directories[d];
        // Trailing separators go because one is added when the path is built; the size test keeps
        // the root "/" intact.
        while (folder.size() > 1 && (folder.back() == L'/' || folder.back() == L'\\'))
            folder.pop_back();
        DIR* dir = ::opendir(OSIL::nativePath(folder).c_str());
        if (!dir)
            continue;
        // Names are taken in sorted order so that the broker text does not depend on the file system.
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(dir))
            names.emplace_back(entry->d_name);
        ::closedir(dir);
        std::sort(names.begin(), names.end());
        for (const std::string& narrowName : names) {
            const std::wstring name = OSIL::widen(narrowName);
            // Five characters is the shortest useful name, one before the extension, as in
            // "a.dat".
            if (name == L"." || name == L".." || name.size() < 5)
                continue;
            const std::wstring fullPath = folder + L"/" + name;
            struct stat st {};
            if (::stat(OSIL::nativePath(fullPath).c_str(), &st) != 0 || S_ISDIR(st.st_mode))
                continue;
            if (endsWith(narrowName, ".hdr")) {
                if (!brokerText)
                    continue;
                rc = appendBrokerFile(fullPath, &broker, logger);
            } else if (endsWith(narrowName, ".dat")) {
                BRONTHEIM_LOG(logger, info, L"Found dat File -> " + name);
                auto* entry = static_cast<VeDataFileEntry*>(std::calloc(1, sizeof(VeDataFileEntry)));
                if (!entry) {
                    rc = VE_ERR_NO_MEMORY;
                    break;
                }
                *tail = entry;
                // The entry is linked before its strings are allocated, so a failure below still
                // lets freeFileList reach it; calloc left its pointers null, which free accepts.
                tail = &entry->next;
                entry->fullPath = copyUtf16(OSIL::toUtf16(fullPath));
                const std::u16string units = OSIL::toUtf16(name);
                entry->lookupName = static_cast<char*>(std::malloc(units.size() + 1));
                if (!entry->fullPath || !entry->lookupName) {
                    rc = VE_ERR_NO_MEMORY;
                    break;
                }
                // One byte is kept per UTF-16 unit and ASCII capitals are lowered, since
                // openEngineStream compares with strcmp against lower-case names: "Voice1.dat" is
                // stored as "voice1.dat".
                for (size_t i = 0; i < units.size(); ++i) {
                    char c = static_cast<char>(units[i] & 0xFF);
                    entry->lookupName[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
                }
                entry->lookupName[units.size()] = '\0';
            }
            if (rc != VE_OK)
                break;
        }
    }
    if (rc != VE_OK) {
        std::free(broker);
        freeFileList(*listHead);
        *listHead = nullptr;
        return rc;
    }
    if (brokerText)
        *brokerText = broker;
    return VE_OK;
}

// Turns an engine resource name into the file name stored in lookupName. Lower-case letters and
// digits stay, '/' becomes '_', and everything else, capitals and '_' included, becomes '-':
// "enu/voice_1" gives "enu_voice-1.dat". openEngineStream sizes its buffer on this one-for-one
// mapping.
std::string resourceLookupName(const std::string& name) {
    std::string out;
    out.reserve(name.size() + 4);
    for (char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += c;
        else if (c == '/')
            out += '_';
        else
            out += '-';
    }
    return out + ".dat";
}

// One logger serves the whole process and the last call wins. ve_data_GetInterface also uses it
// for its scan, so it has to be set before that call for the scan to be logged.
void setStreamErrorLogger(std::shared_ptr<Logger> logger) {
    std::lock_guard lock(g_streamLoggerMutex);
    g_streamLogger = std::move(logger);
}

std::wstring engineScratchDirectory() {
    return OSIL::getDataRoot() + L"EngineScratch/";
}

// Counts the blocks not yet freed; 0 for a null heap.
size_t privateHeapBlockCount(void* heap) {
    auto* h = static_cast<PrivateHeap*>(heap);
    if (!h)
        return 0;
    std::lock_guard lock(h->mutex);
    return h->blocks.size();
}

} // namespace DidaruzuDovodoro::Language::Expressive
