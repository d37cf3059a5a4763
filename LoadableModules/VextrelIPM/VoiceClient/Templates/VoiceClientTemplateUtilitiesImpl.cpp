// The operator-template helpers: "template.zip" unpacked into the RAM folder (only the operator's
// own entry is written), its file installed in flash, template files deleted and the operator's
// models loaded into the recognizer.
#include "LoadableModules/VextrelIPM/VoiceClient/Templates/VoiceClientTemplateUtilitiesImpl.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ZipExtract.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_ModuleAccess.h"
#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/TMPLSEND/TSND.h"
#include "lib_vextrel/VUTILS/LIST.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/recognit/OperAPI/OPERDAT.h"
#include "lib_vextrel/recognit/models/RECOGEXT.h"
#include "lib_vextrel/recognit/recogapi/RECOG.h"

#include <minizip/unzip.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace OSIL = DidaruzuDovodoro::OSIL;

constexpr const wchar_t* TEMPLATE_ZIP = L"template.zip";
// Longest entry name read from the archive, in bytes.
constexpr size_t MAX_ENTRY_NAME_BYTES = 259;
constexpr size_t MAX_KEY_CHARS = 498;
constexpr size_t MAX_POOL_EXTENSION_CHARS = 62;
constexpr size_t MAX_MULTI_TEMPLATE_NAME_BYTES = 80;
constexpr size_t MAX_TARGET_NAME_CHARS = 384;
constexpr size_t MAX_READ_NAME_CHARS = 128;
// Model and pool file names built by the recognizer, terminator included.
constexpr uint32_t MODEL_NAME_BUFFER = RECOG_MODEL_NAME_CELL_LENGTH + 1;
constexpr size_t EXTRACT_CHUNK = 4096;

// One entry of the unpacked package. The first member is the list link.
struct ExtractedFile {
    LIST_NODE link;
    wchar_t* name;     // as stored in the archive
    wchar_t* fileName; // the file written in the RAM folder; null when the entry was not written
    int32_t used;      // 0: the file is deleted when the node is released
};

LIST g_extractedFiles;

std::shared_ptr<DidaruzuDovodoro::Logger> logger() {
    auto log = QXLD_GetLogger();
    return DidaruzuDovodoro::isLoggingOn(log) ? log : nullptr;
}

void logInfo(const std::wstring& text) {
    if (const auto log = logger())
        log->info(text);
}

void logError(const std::wstring& text) {
    if (const auto log = logger())
        log->error(text);
}

std::wstring widenOrEmpty(const char* text) {
    try {
        return OSIL::widen(text);
    } catch (const std::exception&) {
        return {};
    }
}

wchar_t* copyText(const std::wstring& text) {
    auto* copy = static_cast<wchar_t*>(SYSMEM_malloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy != nullptr)
        std::wmemcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

void releaseExtractedFile(LIST_NODE* node) {
    auto* file = reinterpret_cast<ExtractedFile*>(node);
    // Only the file written in the RAM folder is deleted, nothing relative to the current folder.
    if (file->used == 0 && file->fileName != nullptr) {
        FILESYS_deleteFile(file->fileName, FILESYS_LOCATION_RAM);
        logInfo(std::wstring(L"VC: Deleting File ") + file->fileName + L" from RAM FILE, not used");
    }
    SYSMEM_free(file->name);
    SYSMEM_free(file->fileName);
    SYSMEM_free(file);
}

// The full path of a name in a location, as the OS takes it; false when the name is refused.
bool nativeLocationPath(const std::wstring& name, uint32_t location, std::string& out) {
    wchar_t path[FILESYS_MAX_PATH] = {};
    if (FILESYS_buildPath(path, name.c_str(), location) == nullptr || path[0] == L'\0')
        return false;
    try {
        out = OSIL::nativePath(std::wstring(path));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Unpacks the archive's entries of the name wantedEntry (UTF-8) into the location under
// wantedFile; other entries are listed but not written. Every entry name must stay inside the
// folder (no separators of the maker, no "..", no drive letter, not absolute, no link): one that
// does not refuses the whole archive. 0, or EXTRACT_FAILED.
int32_t extractZip(const std::wstring& zipName, uint32_t location, LIST* list, const std::string& wantedEntry,
                   const std::wstring& wantedFile) {
    std::string zipPath;
    if (!nativeLocationPath(zipName, location, zipPath)) {
        FLDBUG_sendPrintf(L"ZIP EXTRACTION: Unable to convert wide char to narrow, Error = {}", 0);
        return VoiceClientTemplateUtilitiesImpl::EXTRACT_FAILED;
    }
    void* zip = OSIL::openZipArchive(zipPath);
    if (zip == nullptr) {
        FLDBUG_sendPrintf(L"ZIP EXTRACTION: failed to open zip file = {}", zipName);
        return VoiceClientTemplateUtilitiesImpl::EXTRACT_FAILED;
    }
    auto fail = [zip] {
        unzClose(zip);
        return VoiceClientTemplateUtilitiesImpl::EXTRACT_FAILED;
    };
    if (unzGoToFirstFile(zip) != UNZ_OK) {
        FLDBUG_sendPrintf(L"ZIP EXTRACTION: unable to find first file in zip file = {}", zipName);
        return fail();
    }
    std::wstring previousName;
    for (;;) {
        OSIL::ZipEntryInfo info;
        if (!OSIL::currentZipEntryInfo(zip, info, MAX_ENTRY_NAME_BYTES)) {
            FLDBUG_sendPrintf(L"ZIP EXTRACTION: Unable to get current file info = {}", previousName);
            return fail();
        }
        std::wstring name;
        try {
            name = OSIL::widen(info.name);
        } catch (const std::exception&) {
            FLDBUG_sendPrintf(L"ZIP EXTRACTION: Unable to convert mulitbyte to wide char, Error = {}", 0);
            return fail();
        }
        // The archive's entry names as the log lines show them.
        const std::wstring shown = DidaruzuDovodoro::loggablePeerText(name);
        if (!OSIL::isSafeZipEntryName(info.name) || info.isSymbolicLink || info.isDirectory) {
            FLDBUG_sendPrintf(L"ZIP EXTRACTION: refusing entry outside the folder = {}", shown);
            return fail();
        }
        previousName = shown;

        bool written = false;
        if (!wantedEntry.empty() && info.name == wantedEntry && unzOpenCurrentFile(zip) == UNZ_OK) {
            std::string destination;
            if (!nativeLocationPath(wantedFile, location, destination)) {
                unzCloseCurrentFile(zip);
                FLDBUG_sendPrintf(L"ZIP EXTRACTION: Unable to open file = {}", shown);
                return fail();
            }
            const OSIL::ZipEntryResult result =
                OSIL::writeCurrentZipEntry(zip, destination, info.declaredSize, 0, EXTRACT_CHUNK);
            // The OS's reason of a failed open, write or rename, after the texts.
            const std::wstring reason =
                OSIL::withOsReason(std::wstring(), {static_cast<int>(result.osError), destination});
            switch (result.status) {
            case OSIL::ZipEntryStatus::Ok:
                written = true;
                break;
            case OSIL::ZipEntryStatus::OpenFailed:
            case OSIL::ZipEntryStatus::RenameFailed:
                FLDBUG_sendPrintf(L"ZIP EXTRACTION: Unable to open file = {}{}", shown, reason);
                return fail();
            case OSIL::ZipEntryStatus::WriteFailed:
                FLDBUG_sendPrintf(L"ZIP EXTRACTION: unable to write data to file = {}{}", shown, reason);
                return fail();
            default:
                FLDBUG_sendPrintf(L"ZIP EXTRACTION: Read error of zip  file, error = {}", result.unzError);
                return fail();
            }
        }

        if (list != nullptr) {
            auto* node = static_cast<ExtractedFile*>(SYSMEM_malloc(sizeof(ExtractedFile)));
            wchar_t* nameCopy = node != nullptr ? copyText(name) : nullptr;
            wchar_t* fileCopy = written && nameCopy != nullptr ? copyText(wantedFile) : nullptr;
            if (node == nullptr || nameCopy == nullptr || (written && fileCopy == nullptr)) {
                FLDBUG_sendString(L"UNZIP EXTRACTION: Unable to malloc memory");
                if (written)
                    FILESYS_deleteFile(wantedFile.c_str(), location);
                SYSMEM_free(fileCopy);
                SYSMEM_free(nameCopy);
                SYSMEM_free(node);
                return fail();
            }
            std::memset(node, 0, sizeof(*node));
            node->name = nameCopy;
            node->fileName = fileCopy;
            node->used = 0;
            if (LIST_insertBefore(list, &node->link, nullptr) != 0) {
                // The list is full: the node's file goes with it.
                node->used = 0;
                releaseExtractedFile(&node->link);
                return fail();
            }
        }

        const int next = unzGoToNextFile(zip);
        if (next == UNZ_END_OF_LIST_OF_FILE)
            break;
        if (next != UNZ_OK) {
            FLDBUG_sendString(L"ZIP EXTRACTION: Unable to find next file");
            break;
        }
    }
    unzClose(zip);
    return 0;
}

bool extractTemplateZip(const std::string& wantedEntry, const std::wstring& wantedFile) {
    LIST_init(&g_extractedFiles, &releaseExtractedFile);
    logInfo(L"Unzipping template.zip");
    const int32_t result =
        extractZip(TEMPLATE_ZIP, FILESYS_LOCATION_RAM, &g_extractedFiles, wantedEntry, wantedFile);
    if (result != 0)
        logInfo(L"VC: Unable to extract file from the template.zip file, extraction failed");
    if (!FILESYS_deleteFile(TEMPLATE_ZIP, FILESYS_LOCATION_RAM) &&
        OSIL::getLastError() != OSIL::OS_ERROR_FILE_NOT_FOUND)
        logInfo(L"VC: Unable to delete File template.zip out of RAM file system");
    return result != VoiceClientTemplateUtilitiesImpl::EXTRACT_FAILED;
}

// A whole file of the location in memory: SYSMEM_malloc, or an anonymous mapping when that fails.
class FileBuffer {
public:
    FileBuffer() = default;
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;
    ~FileBuffer() { release(); }

    bool read(const std::string& name, uint32_t location);
    void release();
    uint8_t* data() const { return m_data; }
    uint32_t size() const { return m_size; }

private:
    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    size_t m_capacity = 0;
    bool m_mapped = false;
};

void FileBuffer::release() {
    if (m_data != nullptr) {
        if (m_mapped)
            ::munmap(m_data, m_capacity);
        else
            SYSMEM_free(m_data);
    }
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_mapped = false;
}

bool FileBuffer::read(const std::string& name, uint32_t location) {
    if (!FLDBUG_ASSERT(m_data == nullptr))
        return false;
    std::wstring wideName;
    try {
        wideName = OSIL::widen(name);
    } catch (const std::exception&) {
        wideName.clear();
    }
    if (wideName.empty() || wideName.size() > MAX_READ_NAME_CHARS) {
        logError(L"VC: Unable to convert file name " + widenOrEmpty(name.c_str()) + L" to Unicode");
        return false;
    }
    logInfo(L"VC: Opening File = " + wideName);
    HANDLE file = FILESYS_createFile(wideName.c_str(), GENERIC_READ, 1 /* shared reading */, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr, location);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    uint64_t size = 0;
    if (!FILESYS_getHandleSize(file, &size) || size == 0 || size >= UINT32_MAX) {
        logError(OSIL::withOsReason(L"VC: Unable to determine size of file " + wideName + L", Error = " +
                                        std::to_wstring(OSIL::getLastError()),
                                    OSIL::getLastOsReason()));
        FILESYS_close(file);
        return false;
    }
    logInfo(L"VC: Reading data from file " + wideName + L", Size = " + std::to_wstring(size));
    m_capacity = static_cast<size_t>(size) + 1;
    m_data = static_cast<uint8_t*>(SYSMEM_malloc(m_capacity));
    if (m_data == nullptr) {
        logError(L"VC: Unable to SYSMEM_malloc memory to store file " + wideName + L", Error = " +
                 std::to_wstring(OSIL::lastOsError()));
        void* mapping =
            ::mmap(nullptr, m_capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) {
            logError(L"VC: Unable to create memory-mapped file to store file " + wideName);
            m_capacity = 0;
            FILESYS_close(file);
            return false;
        }
        m_data = static_cast<uint8_t*>(mapping);
        m_mapped = true;
    }
    uint32_t bytesRead = 0;
    const auto wanted = static_cast<uint32_t>(size);
    if (!FILESYS_read(file, m_data, wanted, &bytesRead)) {
        logError(OSIL::withOsReason(L"VC: Unable to read file " + wideName + L", Error = " +
                                        std::to_wstring(OSIL::getLastError()),
                                    OSIL::getLastOsReason()));
        release();
        FILESYS_close(file);
        return false;
    }
    if (bytesRead < wanted) {
        logError(L"VC: Error reading file:  dwFileSize = " + std::to_wstring(wanted) +
                 L", numberOfBytesRead = " + std::to_wstring(bytesRead));
        release();
        FILESYS_close(file);
        return false;
    }
    FILESYS_close(file);
    m_size = bytesRead;
    return true;
}

uint32_t littleEndianWord(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The first count bytes of the RAM file; false when it cannot be read or is shorter.
bool readFirstBytes(const std::wstring& fileName, uint8_t* out, uint32_t count) {
    HANDLE file = FILESYS_createFile(fileName.c_str(), GENERIC_READ, 1 /* shared reading */, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr, FILESYS_LOCATION_RAM);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    uint32_t bytesRead = 0;
    const bool ok = FILESYS_read(file, out, count, &bytesRead) && bytesRead == count;
    FILESYS_close(file);
    return ok;
}

// Puts the version tag into the first word of the multiple template file in RAM; false on failure.
bool fixMultiTemplateVersion(const std::wstring& fileName) {
    const uint32_t tag = RECOG_getCodePage() == RECOG_CODE_PAGE_UTF8
                             ? VoiceClientTemplateUtilitiesImpl::MULTI_TEMPLATE_TAG_UTF8
                             : VoiceClientTemplateUtilitiesImpl::MULTI_TEMPLATE_TAG_OTHER;
    std::string narrowName;
    try {
        narrowName = OSIL::narrow(fileName);
    } catch (const std::exception&) {
        narrowName.clear();
    }
    if (narrowName.empty() || narrowName.size() > MAX_MULTI_TEMPLATE_NAME_BYTES) {
        logError(L"VC: Unable to convert file name " + fileName + L", from unicode to multi-byte");
        return false;
    }
    // The version word alone decides; the whole file is read only when it must be rewritten.
    uint8_t word[4] = {};
    if (!readFirstBytes(fileName, word, sizeof word)) {
        logError(L"VC: unable to read model template file " + fileName);
        return false;
    }
    if (littleEndianWord(word) == tag)
        return true;
    FileBuffer buffer;
    if (!buffer.read(narrowName, FILESYS_LOCATION_RAM) || buffer.data() == nullptr || buffer.size() < 4) {
        logError(L"VC: unable to read model template file " + fileName);
        return false;
    }
    uint8_t* bytes = buffer.data();
    logInfo(L"VC: Version not correct, Updating Version in model template file, " + fileName);
    FILESYS_deleteFile(fileName.c_str(), FILESYS_LOCATION_RAM);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(tag >> (8 * i));
    // A new file only: whatever took the name since the delete is not written through.
    HANDLE file = FILESYS_createFile(fileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr, FILESYS_LOCATION_RAM);
    if (file == INVALID_HANDLE_VALUE) {
        logError(L"VC: Can't Open Multiple Template File, " + fileName);
        return false;
    }
    uint32_t written = 0;
    const bool ok = FILESYS_write(file, bytes, buffer.size(), &written);
    if (!ok || written < buffer.size()) {
        logError(OSIL::withOsReason(L"VC: Error writing data to multiple template file, Error = " +
                                        std::to_wstring(OSIL::getLastError()) + L", # Written = " +
                                        std::to_wstring(written) + L", # Expected = " +
                                        std::to_wstring(buffer.size()),
                                    OSIL::getLastOsReason()));
        FILESYS_close(file);
        FILESYS_deleteFile(fileName.c_str(), FILESYS_LOCATION_RAM);
        return false;
    }
    FILESYS_close(file);
    return true;
}

// Moves the RAM file into flash under target; an existing flash file is replaced atomically.
bool installInFlash(const std::wstring& ramName, const std::wstring& target) {
    if (FILESYS_moveFile(ramName.c_str(), target.c_str(), FILESYS_LOCATION_RAM, FILESYS_LOCATION_FLASH))
        return true;
    // The file system's move refuses an existing target (either form of "exists").
    const uint32_t error = OSIL::getLastError();
    if (error != OSIL::OS_ERROR_FILE_EXISTS && error != OSIL::OS_ERROR_ALREADY_EXISTS)
        return false;
    logInfo(L"VC: " + target + L" exists!");
    std::string source;
    std::string destination;
    if (!nativeLocationPath(ramName, FILESYS_LOCATION_RAM, source) ||
        !nativeLocationPath(target, FILESYS_LOCATION_FLASH, destination))
        return false;
    std::string bytes;
    if (OSIL::readWholeFile(source, bytes) != OSIL::FileReadResult::Ok)
        return false;
    try {
        OSIL::writeFileAtomically(destination, bytes);
    } catch (const std::exception&) {
        return false;
    }
    FILESYS_deleteFile(ramName.c_str(), FILESYS_LOCATION_RAM);
    return true;
}

// The operator's file name in the RAM and flash folders: a key of digits stays as it is, any
// other character that a file name cannot carry is escaped.
bool operatorFileName(const std::wstring& key, std::wstring& out) {
    out = FILESYS_escapedName(key);
    if (out.empty())
        return false;
    out += L"_";
    return true;
}

void deleteMatching(const char* pattern, const wchar_t* failure) {
    for (uint32_t location : {FILESYS_LOCATION_RAM, FILESYS_LOCATION_FLASH}) {
        for (const std::string& name : FILESYS_findFileNamesA(pattern, location)) {
            if (!FILESYS_deleteFileA(name.c_str(), location) &&
                OSIL::getLastError() != OSIL::OS_ERROR_FILE_NOT_FOUND)
                logInfo(failure + widenOrEmpty(name.c_str()));
        }
    }
}

// Loads one model file into the recognizer; a file it rejects is deleted from flash.
void loadModelFile(RECOG_USER recognizer, const char* fileName) {
    const RECOG_STATUS status = RECOG_loadUserModel(recognizer, fileName);
    if (status != RECOG_SUCCESS && status != RECOG_FILE_OPEN_ERROR)
        FILESYS_deleteFileA(fileName, FILESYS_LOCATION_FLASH);
}

} // namespace

std::shared_ptr<VoiceClientTemplateUtilities> VoiceClientTemplateUtilities::getInstance() {
    static const std::shared_ptr<VoiceClientTemplateUtilities> instance =
        std::make_shared<VoiceClientTemplateUtilitiesImpl>();
    return instance;
}

int32_t VoiceClientTemplateUtilitiesImpl::listTemplateExtensions(std::vector<std::wstring>& extensions) {
    extensions.clear();
    const int32_t count = RECOGEXT_getEntryCount();
    for (int32_t i = 0; i < count; ++i) {
        char templateExtension[RECOGEXT_BUFFER_SIZE] = {};
        char poolExtension[RECOGEXT_BUFFER_SIZE] = {};
        if (RECOGEXT_query(i, templateExtension, poolExtension) == RECOG_SUCCESS)
            extensions.push_back(widenOrEmpty(templateExtension));
    }
    return static_cast<int32_t>(extensions.size());
}

std::wstring VoiceClientTemplateUtilitiesImpl::getCurrentTemplateExtension() {
    char templateExtension[RECOGEXT_BUFFER_SIZE] = {};
    char poolExtension[RECOGEXT_BUFFER_SIZE] = {};
    if (RECOGEXT_queryLast(templateExtension, poolExtension) != RECOG_SUCCESS)
        return {};
    return widenOrEmpty(templateExtension);
}

bool VoiceClientTemplateUtilitiesImpl::importOperatorTemplates(const std::wstring& operatorKey,
                                                               const std::wstring& templateExtension) {
    const std::wstring expectedName = operatorKey + L"_";
    // Only the operator's own entry is unpacked, under a name that stays in the RAM folder.
    std::string wantedEntry;
    std::wstring fileName;
    if (!operatorKey.empty() && operatorKey.size() <= MAX_KEY_CHARS &&
        operatorFileName(operatorKey, fileName)) {
        try {
            wantedEntry = OSIL::narrow(expectedName);
        } catch (const std::exception&) {
            wantedEntry.clear();
        }
    }
    bool result = false;
    ExtractedFile* node = nullptr;
    if (!extractTemplateZip(wantedEntry, fileName)) {
        logError(L"OPERLOAD: Failed to unzip template file, operload failed");
    } else if (LIST_getCount(&g_extractedFiles) != 1) {
        logError(L"VC: More than one file in Operator Zip File, Operator Load Failed");
    } else if ((node = reinterpret_cast<ExtractedFile*>(LIST_getLast(&g_extractedFiles))) == nullptr) {
        logError(L"VC: Unable to parse Operator Zip File, Operator Load Failed");
    } else if (!wantedEntry.empty() && node->fileName != nullptr && expectedName == node->name &&
               templateExtension.size() <= MAX_POOL_EXTENSION_CHARS) {
        // The recognizer's extensions carry their dot already.
        std::wstring poolExtension = !templateExtension.empty() && templateExtension.front() == L'.'
                                         ? templateExtension
                                         : L"." + templateExtension;
        const bool multiTemplate = !templateExtension.empty() && templateExtension.back() == L'2';
        if (!multiTemplate || fixMultiTemplateVersion(fileName)) {
            const size_t b = poolExtension.find(L'b');
            if (b == std::wstring::npos) {
                logError(L"VC: unable to get pool name for " + poolExtension);
            } else {
                poolExtension[b] = L'm';
                const std::wstring target = fileName + poolExtension;
                if (target.size() <= MAX_TARGET_NAME_CHARS) {
                    if (installInFlash(fileName, target)) {
                        node->used = 1;
                        logInfo(L"OPERLOAD: Successfully got multiple template file (" + target + L")");
                        result = true;
                    } else {
                        logInfo(OSIL::withOsReason(L"VC: unable to move file from RAM To FLASH (file = " +
                                                       target + L")",
                                                   OSIL::getLastOsReason()));
                    }
                }
            }
        }
    }
    LIST_deleteAll(&g_extractedFiles);
    return result;
}

void VoiceClientTemplateUtilitiesImpl::deleteAllTemplateFiles() {
    const int32_t count = RECOGEXT_getEntryCount();
    for (int32_t i = 0; i < count; ++i) {
        char templatePattern[RECOGEXT_BUFFER_SIZE] = {};
        char multiTemplatePattern[RECOGEXT_BUFFER_SIZE] = {};
        if (RECOGEXT_getEntryString(i, templatePattern, multiTemplatePattern) != RECOG_SUCCESS)
            continue;
        logInfo(L"OPERLOAD: deleting all template files with old extension");
        deleteMatching(templatePattern, L"OPERLOAD: failed to delete template file ");
        deleteMatching(multiTemplatePattern, L"OPERLOAD: failed to delete multi template file ");
    }
    logInfo(L"OPERLOAD: finished removing all template files");
}

bool VoiceClientTemplateUtilitiesImpl::isTemplateSendPending() {
    return TSND_isTemplateSendFlagged() == 1;
}

bool VoiceClientTemplateUtilitiesImpl::loadOperatorModels(RECOG_VOCAB_STRUCT* wordSet,
                                                          RECOG_USER_STRUCT* recognizer) {
    if (OPERLOAD_addGarbageModels() != 0)
        return false;
    const int32_t count = RECOGEXT_getEntryCount();
    for (int32_t i = 0; i < count; ++i) {
        char templateExtension[RECOGEXT_BUFFER_SIZE] = {};
        char poolExtension[RECOGEXT_BUFFER_SIZE] = {};
        if (RECOGEXT_query(i, templateExtension, poolExtension) != RECOG_SUCCESS)
            continue;
        char poolFile[MODEL_NAME_BUFFER] = {};
        uint32_t size = MODEL_NAME_BUFFER;
        const RECOG_STATUS built = RECOG_buildUserPoolFileName(poolFile, recognizer, poolExtension, &size);
        if (built != RECOG_SUCCESS)
            logError(L"OPERCHK: Error building model pool filename " + std::to_wstring(built));
        else
            loadModelFile(recognizer, poolFile);

        char templatePattern[RECOGEXT_BUFFER_SIZE] = {};
        if (RECOGEXT_getEntryString(i, templatePattern, nullptr) != RECOG_SUCCESS ||
            FILESYS_findFileNamesA(templatePattern, FILESYS_LOCATION_FLASH).empty())
            continue;
        RECOG_MODEL_NAME_LIST names = nullptr;
        if (RECOG_getModelNameList(recognizer, wordSet, &names, true) != RECOG_SUCCESS)
            return false;
        char name[MODEL_NAME_BUFFER] = {};
        for (RECOG_STATUS next = RECOG_getFirstModelName(names, name, sizeof name); next == RECOG_SUCCESS;
             next = RECOG_getNextModelName(names, name, sizeof name)) {
            char modelFile[MODEL_NAME_BUFFER] = {};
            uint32_t modelSize = MODEL_NAME_BUFFER;
            if (RECOG_buildModelFileName(modelFile, recognizer, name, templateExtension, &modelSize) ==
                RECOG_SUCCESS)
                loadModelFile(recognizer, modelFile);
        }
        RECOG_freeModelNameList(&names);
    }
    return true;
}
