// The PC tool's queries: the dispatch, the handlers, the library's queriables (platform facts and
// files in the flash and RAM roots only) and the file CRC of answers and file chunks.
#include "lib_vextrel/CIA/CiaInternal.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/CONFIG/SYSPARAM.h"
#include "lib_vextrel/RADIO/RADIO.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/VUTILS/CRC16.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/platform/QXLD_AudioControls.h"
#include "lib_vextrel/platform/QXLD_Language.h"
#include "lib_vextrel/platform/QXLD_ModuleAccess.h"
#include "lib_vextrel/platform/QXLD_Properties.h"
#include "lib_vextrel/recognit/frontend/FRONTEND.h"
#include "lib_vextrel/recognit/models/RECOGEXT.h"
#include "lib_vextrel/recognit/recogapi/RECOG.h"
#include "lib_vextrel/recognit/recogapi/RECOGBUSY.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace {

// Answers queries by running a handler that reports its result as tagged events. CIA_query splits
// the id into table and event, copies the handler from the entry under r.lock and calls it after
// releasing the lock; queryHandlerFor supplies the library's own handlers by id. Handlers that
// need a fact or a path ask the CIAQueriablesInterface, and a preset text stands where it writes
// nothing. The path is then reported with its CRC or handed to CIA_UploadFile. A handler returns 0
// for failure, which CIA_query reports as an error.
constexpr size_t PATH_BUFFER = 261;
constexpr size_t SHORT_BUFFER = 51;
constexpr size_t RADIO_BUFFER = 514;

// Copies as much as fits and ends it with a zero: a 51-byte buffer keeps the first 50 bytes. A
// null or zero-sized buffer is left alone, which also prevents size - 1 from wrapping.
void copyCut(char* buffer, size_t size, const std::string& text) {
    if (!buffer || size == 0)
        return;
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

// A root that is not set becomes an empty string, which fileIn and filesMatching treat as a folder
// without files.
std::string root(const wchar_t* wide) {
    return wide ? DidaruzuDovodoro::OSIL::narrow(wide) : std::string();
}

bool readable(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::fclose(file);
    return true;
}

// The base name joined to the folder, when the folder is set and the file can be read; names from
// the PC never leave the folder (no separators, no "..").
std::string fileIn(const std::string& folder, const std::string& name) {
    if (folder.empty() || name.empty() || name.find_first_of("/\\") != std::string::npos ||
        !DidaruzuDovodoro::OSIL::isSafeRelativePath(name))
        return {};
    try {
        const std::string path = DidaruzuDovodoro::OSIL::joinConfined(folder, name);
        // An unreadable file gives the same empty result as a refused name, so callers test for an
        // empty path alone.
        return readable(path) ? path : std::string();
    } catch (const std::invalid_argument&) {
        return {};
    }
}

// The order of the candidates is their priority: the first readable file wins, and the rest are
// not looked at.
std::string firstOf(std::initializer_list<std::pair<const wchar_t*, const char*>> candidates) {
    for (const auto& [folder, name] : candidates) {
        std::string path = fileIn(root(folder), name);
        if (!path.empty())
            return path;
    }
    return {};
}

// For ".tas" this looks for task.tas in the RAM root and then in the flash root, so a copy in RAM
// takes precedence over the one in flash.
std::string taskFile(const char* extension) {
    const std::string tas = std::string("task") + extension;
    return firstOf({{QXLD_GetRamFileSysRoot(), tas.c_str()}, {QXLD_GetFlashFileSysRoot(), tas.c_str()}});
}

using Slot = void (CIAQueriablesInterface::*)(char*, size_t);

// Calls one text method of the interface and returns what is in the buffer afterwards. The initial
// text survives when there is no interface or when the method writes nothing, which is how
// "Unavailable" reaches the tool. The size must be at least 1.
std::string slotText(Slot slot, size_t size, const char* initial) {
    std::vector<char> buffer(size, 0);
    copyCut(buffer.data(), size, initial);
    if (auto q = CIA_GetQueriablesInterface())
        ((*q).*slot)(buffer.data(), size);
    // Ends the text even if an implementation filled the buffer completely.
    buffer[size - 1] = 0;
    return buffer.data();
}

// Resolves a name sent by the tool to a path through one of the interface's two lookups, with
// "Unavailable" as the answer when the lookup writes nothing.
std::string namedFile(bool second, const uint8_t* data, size_t length) {
    std::vector<char> buffer(PATH_BUFFER, 0);
    copyCut(buffer.data(), PATH_BUFFER, "Unavailable");
    // The bytes from the tool need not end in a zero, so the search for one stops at length.
    const std::string name(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), length));
    if (auto q = CIA_GetQueriablesInterface()) {
        if (second)
            q->getSecondNamedFile(name.c_str(), buffer.data(), PATH_BUFFER);
        else
            q->getNamedFile(name.c_str(), buffer.data(), PATH_BUFFER);
    }
    buffer[PATH_BUFFER - 1] = 0;
    return buffer.data();
}

// Reports a path together with its file's CRC. CIA_CalculateCRC gives 0 for a path that cannot be
// opened, so the tool still gets an answer when there is no such file.
int answerFileAndCrc(uint16_t id, uint32_t tag, Slot slot) {
    const std::string path = slotText(slot, PATH_BUFFER, "Unavailable");
    CIA_ReportEventTagged(id, static_cast<uint8_t>(tag), path.c_str(), CIA_CalculateCRC(path.c_str()));
    return 1;
}

// Requests the upload of the file that a slot names. The handler is done once the request is made;
// the chunks follow from the uploader thread.
int uploadSlot(uint16_t id, uint32_t tag, Slot slot) {
    const std::string path = slotText(slot, PATH_BUFFER, "Unavailable");
    CIA_UploadFile(id, static_cast<uint8_t>(tag), path.c_str());
    return 1;
}

// The front end answers its own queriables, through the recognizer's event interface.
int frontendStart(uint32_t tag, uint32_t, const uint8_t*, size_t) {
    // The recognizer's own answer is enough if it gives one; the report below is reached without a
    // recognizer or when it declines.
    RECOG_HANDLE recognizer = RECOG_getRecognizer();
    if (recognizer &&
        FRONTEND_answerDiagnosticQuery(recognizer, FRONTEND_DIAG_START_FRAME, static_cast<uint8_t>(tag)))
        return 1;
    // Without a recognizer no frame has been captured: the start frame is still its first value.
    CIA_ReportEventTagged(FRONTEND_DIAG_START_FRAME, static_cast<uint8_t>(tag), 0u);
    return 1;
}

// The names of the folder's files that match the wildcard pattern (without case), in name order;
// a pattern that names a folder matches nothing, so names from the PC never leave the folder.
std::vector<std::string> filesMatching(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    if (folder.empty() || pattern.find_first_of("/\\") != std::string::npos)
        return names;
    std::vector<std::wstring> wide;
    DidaruzuDovodoro::OSIL::getDirectoryListing(DidaruzuDovodoro::OSIL::widen(folder), wide,
                                                DidaruzuDovodoro::OSIL::widen(pattern));
    for (const std::wstring& name : wide)
        names.push_back(DidaruzuDovodoro::OSIL::narrow(name));
    // Sorting makes the order of the answers independent of the order in which the directory lists
    // its entries.
    std::sort(names.begin(), names.end());
    return names;
}

// Reports one event per file and then the count. Files are looked for only when more garbage
// models are configured than developer ones; otherwise the answer is a count of 0.
int CIArecog_GetGarbageModelList(uint32_t tag, uint32_t, const uint8_t*, size_t) {
    int count = 0;
    if (SYSPARAM_intValue(SysParamInt::GreyFalcon_Recog_NumGarbageModels) >
        SYSPARAM_intValue(SysParamInt::GreyFalcon_Recog_NumDeveloperGarbageModels)) {
        const wchar_t* wideExtension = QXLD_getGarbageModelExtension();
        const std::string extension =
            wideExtension && *wideExtension ? DidaruzuDovodoro::OSIL::narrow(wideExtension) : "gsz";
        // A null or empty platform extension falls back to "gsz", which gives the pattern "*.gsz".
        const std::string pattern = "*." + extension;
        std::string folder = root(QXLD_GetRamFileSysRoot());
        std::vector<std::string> names = filesMatching(folder, pattern);
        // The RAM folder wins as a whole: a single match there means that flash is not searched.
        // folder changes together with names, so the CRC below is taken from the place where the
        // names were found.
        if (names.empty()) {
            folder = root(QXLD_GetFlashFileSysRoot());
            names = filesMatching(folder, pattern);
            CIA_PRINT("CIA: CIArecog_GetGarbageModelList No file exists in RAM, checked Flash {}:{}",
                      names.empty() ? 0 : 1, 0);
        }
        if (names.empty())
            CIA_PRINT("CIA:  CIArecog_GetGarbageModelList Couldn't find the first file {}:{}", pattern, 0);
        for (const std::string& name : names) {
            CIA_PRINT("CIA:  CIArecog_GetGarbageModelList File Name {}", name);
            const std::string path = fileIn(folder, name);
            CIA_ReportEventTagged(CIA_EVENT_GARBAGE_MODEL_FILE, static_cast<uint8_t>(tag), name.c_str(),
                                  CIA_CalculateCRC(path.c_str()));
            ++count;
            // Paced as the PC tool expects: one answer every 100 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    CIA_ReportEventTagged(CIA_EVENT_GARBAGE_MODEL_COUNT, static_cast<uint8_t>(tag), count);
    return 1;
}

// The operator's model files under the PC's name prefix: one answer per file of every model-file
// kind (RAM first, else flash), each with the CRC of the file slot 5 finds, then the count; -1 when
// none was found or the recognizer is busy.
int CIAoper_GetModelList(uint32_t tag, uint32_t, const uint8_t* data, size_t length) {
    // The prefix may be absent or not end in a zero; null data gives an empty prefix, which leaves
    // each kind's pattern unchanged.
    const std::string prefix(data ? reinterpret_cast<const char*>(data) : "",
                             data ? strnlen(reinterpret_cast<const char*>(data), length) : 0);
    // -1 stands for no result and turns into 0 at the first kind with a match, so the reported
    // count is either -1 or at least 1.
    int count = -1;
    if (!RECOG_isBusy()) {
        const int32_t kinds = RECOGEXT_getEntryCount();
        for (int32_t kind = 0; kind < kinds; ++kind) {
            char kindPattern[RECOGEXT_BUFFER_SIZE] = {};
            if (RECOGEXT_getListPattern(kind, kindPattern) != RECOG_SUCCESS)
                continue;
            // The prefix is put in front of the kind's wildcard: "ab" with a kind pattern of "*.x"
            // searches for "ab*.x". The result is cut to 260 characters.
            std::string pattern = prefix + kindPattern;
            if (pattern.size() > PATH_BUFFER - 1)
                pattern.resize(PATH_BUFFER - 1);
            // The choice between RAM and flash is made anew for each kind, so one answer list can
            // mix files from both.
            std::vector<std::string> names = filesMatching(root(QXLD_GetRamFileSysRoot()), pattern);
            if (names.empty()) {
                names = filesMatching(root(QXLD_GetFlashFileSysRoot()), pattern);
                CIA_PRINT("CIA: CIAoper_GetModelList No file found in RAM, checked Flash {}:{}",
                          names.empty() ? 0 : 1, names.empty() ? ENOENT : 0);
            }
            if (names.empty()) {
                CIA_PRINT("CIA:  CIAoper_GetModelList Couldn't find the first file {}:{}", pattern, ENOENT);
                continue;
            }
            if (count == -1)
                count = 0;
            for (const std::string& name : names) {
                // The path is looked up again through the interface, so an application that
                // supplies its own lookup decides which file's CRC is reported. The added 1 passes
                // the terminating zero along.
                const std::string path =
                    namedFile(false, reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1);
                CIA_ReportEventTagged(CIA_EVENT_OPER_MODEL_FILE, static_cast<uint8_t>(tag), prefix.c_str(),
                                      name.c_str(), CIA_CalculateCRC(path.c_str()));
                ++count;
                // Paced as the PC tool expects: one answer every 100 ms.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    }
    CIA_ReportEventTagged(CIA_EVENT_OPER_MODEL_COUNT, static_cast<uint8_t>(tag), count);
    return 1;
}

int audioFormat(uint32_t tag, uint32_t, const uint8_t*, size_t) {
    CIA_ReportEventTagged(CIA_EVENT_AUDIO_FORMAT, static_cast<uint8_t>(tag), 11025u, 16u, 130u);
    return 1;
}
int uploadSecondNamed(uint32_t tag, uint32_t, const uint8_t* data, size_t length) {
    CIA_UploadFile(CIA_EVENT_UPLOAD_RECOG_FILE, static_cast<uint8_t>(tag),
                   namedFile(true, data, length).c_str());
    return 1;
}
int inputGain(uint32_t tag, uint32_t, const uint8_t*, size_t) {
    // 0.0 is the answer when no interface is set.
    float gain = 0.0f;
    if (auto q = CIA_GetQueriablesInterface())
        q->getInputGainAdjustment(&gain);
    CIA_ReportEventTagged(CIA_EVENT_INPUT_GAIN, static_cast<uint8_t>(tag), gain);
    return 1;
}
int taskPackage(uint32_t tag, uint32_t, const uint8_t*, size_t) {
    return answerFileAndCrc(CIA_EVENT_TASK_PACKAGE, tag, &CIAQueriablesInterface::getTaskPackageFile);
}
int uploadTaskPackage(uint32_t tag, uint32_t, const uint8_t*, size_t) {
    return uploadSlot(CIA_EVENT_UPLOAD_TASK_PACKAGE, tag, &CIAQueriablesInterface::getTaskPackageFile);
}
int taskEmbedded(uint32_t tag, uint32_t, const uint8_t*, size_t) {
    return answerFileAndCrc(CIA_EVENT_TASK_EMBEDDED, tag, &CIAQueriablesInterface::getTaskEmbeddedFile);
}
int uploadTaskEmbedded(uint32_t tag, uint32_t, const uint8_t*, size_t) {
    return uploadSlot(CIA_EVENT_UPLOAD_TASK_EMBEDDED, tag, &CIAQueriablesInterface::getTaskEmbeddedFile);
}
int taskConfiguration(uint32_t tag, uint32_t, const uint8_t*, size_t) {
    return answerFileAndCrc(CIA_EVENT_TASK_CONFIGURATION, tag,
                            &CIAQueriablesInterface::getTaskConfigurationFile);
}
int uploadTaskConfiguration(uint32_t tag, uint32_t, const uint8_t*, size_t) {
    return uploadSlot(CIA_EVENT_UPLOAD_TASK_CONFIGURATION, tag,
                      &CIAQueriablesInterface::getTaskConfigurationFile);
}
int CIAdialog_GetCurrentOperator(uint32_t tag, uint32_t, const uint8_t*, size_t) {
    // The short buffer leaves room for 50 characters; the library's implementation replaces a
    // longer name with a message.
    const std::string name =
        slotText(&CIAQueriablesInterface::getCurrentOperator, SHORT_BUFFER, "Unavailable");
    CIA_PRINT("CIA:  CIAdialog_GetCurrentOperator - {}", name);
    CIA_ReportEventTagged(CIA_EVENT_CURRENT_OPERATOR, static_cast<uint8_t>(tag), name.c_str());
    return 1;
}
int softwareVersion(uint32_t tag, uint32_t, const uint8_t*, size_t) {
    const std::string version = slotText(&CIAQueriablesInterface::getSoftwareVersion, SHORT_BUFFER, "");
    CIA_ReportEventTagged(CIA_EVENT_SOFTWARE_VERSION, static_cast<uint8_t>(tag), version.c_str());
    return 1;
}
int uploadNamed(uint32_t tag, uint32_t, const uint8_t* data, size_t length) {
    CIA_UploadFile(CIA_EVENT_UPLOAD_OPER_FILE, static_cast<uint8_t>(tag),
                   namedFile(false, data, length).c_str());
    return 1;
}
int radioFacts(uint32_t tag, uint32_t, const uint8_t*, size_t) {
    // Each text is preset separately, so one fact that cannot be read does not hide the other two.
    char adapter[RADIO_BUFFER] = "Not Available", mac[RADIO_BUFFER] = "Not Available",
         ip[RADIO_BUFFER] = "Not Available";
    if (auto q = CIA_GetQueriablesInterface())
        q->getRadioFacts(adapter, sizeof adapter, mac, sizeof mac, ip, sizeof ip);
    // Ends all three texts, whatever an implementation wrote into them.
    adapter[RADIO_BUFFER - 1] = mac[RADIO_BUFFER - 1] = ip[RADIO_BUFFER - 1] = 0;
    CIA_ReportEventTagged(CIA_EVENT_RADIO, static_cast<uint8_t>(tag), adapter, mac, ip);
    return 1;
}

} // namespace

namespace Vextrel::Cia {

// Maps an id to the library's handler for it, or to null when there is none. The two model lists
// are asked for by the id of their count; the ids of the file events occur only in answers and
// have no case here.
QueryHandler queryHandlerFor(uint16_t id) {
    switch (id) {
    case FRONTEND_DIAG_START_FRAME:
        return frontendStart;
    case CIA_EVENT_AUDIO_FORMAT:
        return audioFormat;
    case CIA_EVENT_GARBAGE_MODEL_COUNT:
        return CIArecog_GetGarbageModelList;
    case CIA_EVENT_UPLOAD_RECOG_FILE:
        return uploadSecondNamed;
    case CIA_EVENT_INPUT_GAIN:
        return inputGain;
    case CIA_EVENT_TASK_PACKAGE:
        return taskPackage;
    case CIA_EVENT_UPLOAD_TASK_PACKAGE:
        return uploadTaskPackage;
    case CIA_EVENT_TASK_EMBEDDED:
        return taskEmbedded;
    case CIA_EVENT_UPLOAD_TASK_EMBEDDED:
        return uploadTaskEmbedded;
    case CIA_EVENT_TASK_CONFIGURATION:
        return taskConfiguration;
    case CIA_EVENT_UPLOAD_TASK_CONFIGURATION:
        return uploadTaskConfiguration;
    case CIA_EVENT_CURRENT_OPERATOR:
        return CIAdialog_GetCurrentOperator;
    case CIA_EVENT_SOFTWARE_VERSION:
        return softwareVersion;
    case CIA_EVENT_UPLOAD_OPER_FILE:
        return uploadNamed;
    case CIA_EVENT_OPER_MODEL_COUNT:
        return CIAoper_GetModelList;
    case CIA_EVENT_RADIO:
        return radioFacts;
    default:
        return nullptr;
    }
}

// Runs on the caller's thread, which for a request from the tool is the communication thread, so a
// slow handler delays that thread's other work.
void CIA_query(uint16_t id, uint8_t tag, const uint8_t* data, size_t length) {
    SystemRecord& r = systemRecord();
    // The high byte selects the table and the low byte the event: 0x0312 is event 0x12 in table 3.
    const uint32_t table = id >> 8, event = id & 0xFF;
    QueryHandler handler = nullptr;
    uint32_t context = 0;
    {
        std::lock_guard<DidaruzuDovodoro::OSIL::Mutex> guard(r.lock);
        // Ids outside the tables are reported like ids that are no queriable.
        const EventEntry* entry = table < r.tables.size() && event < r.tables[table]->count
                                      ? &r.tables[table]->entries[event]
                                      : nullptr;
        if (!entry || !entry->queriable) {
            CIA_PRINT(
                "Attempting to query an event or queriable has not been registered: {}, Table = 0x{:2X}, "
                "Event = 0x{:2X}",
                "Event instead of queriable", table, event);
            CIA_Error("Attempting to query an event or queriable has not been registered: %s, Table = 0x%2X, "
                      "Event = 0x%2X",
                      "Event instead of queriable", table, event);
            return;
        }
        // Handler and context are copied so that the lock can be released before the call. Some
        // handlers pause between answers, and the lock would block getBufferData for all that
        // time.
        handler = entry->handler;
        context = entry->context;
    }
    // A queriable can be entered without a handler, since queryHandlerFor returns null for ids it
    // does not know; the query then ends here.
    if (!FLDBUG_ASSERT(NULL != handler))
        return;
    if (handler(tag, context, data, length) == 0) {
        CIA_PRINT("Error generated by CIA Accessor:Table = 0x{:2X}, Event = 0x{:2X}", table, event);
        CIA_Error("Error generated by CIA Accessor:Table = 0x%2X, Event = 0x%2X", table, event);
    }
}

} // namespace Vextrel::Cia

// Reads the file in blocks and carries the CRC from one to the next, so the file size does not
// matter for memory. A null path or a file that cannot be opened gives 0. An empty file gives 0
// too, so the value alone does not show that a file is absent.
uint16_t CIA_CalculateCRC(const char* path) {
    std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file) {
        CIA_PRINT("CIA_CalculateCRC Failed to open file to calculate CRC - {}", path ? path : "");
        return 0;
    }
    uint16_t crc = 0;
    uint8_t block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        CRC16_updateBytes(&crc, block, static_cast<uint32_t>(got));
    if (std::fclose(file) != 0)
        CIA_PRINT("CIA_CalculateCRC: error closing {}\n", path);
    return crc;
}

void VextrelCIAQueriablesInterfaceImpl::getSoftwareVersion(char* buffer, size_t size) {
    // Without a version the buffer stays as the caller preset it, which for softwareVersion is an
    // empty text.
    if (const wchar_t* version = QXLD_GetSoftwareVersion())
        copyCut(buffer, size, DidaruzuDovodoro::OSIL::narrow(version));
}

void VextrelCIAQueriablesInterfaceImpl::getTaskPackageFile(char* buffer, size_t size) {
    // The extension outranks the folder: a task.tas in flash is chosen over a task.zip in RAM,
    // because both roots are tried for ".tas" first.
    std::string path = taskFile(".tas");
    if (path.empty())
        path = taskFile(".zip");
    if (!path.empty())
        copyCut(buffer, size, path);
}

void VextrelCIAQueriablesInterfaceImpl::getTaskEmbeddedFile(char* buffer, size_t size) {
    const std::string path = taskFile(".emb");
    if (!path.empty())
        copyCut(buffer, size, path);
}

void VextrelCIAQueriablesInterfaceImpl::getTaskConfigurationFile(char* buffer, size_t size) {
    const std::string path = taskFile(".vcf");
    if (!path.empty())
        copyCut(buffer, size, path);
}

void VextrelCIAQueriablesInterfaceImpl::getCurrentOperator(char* buffer, size_t size) {
    char* folder = nullptr;
    OPER_getOperFolder(&folder);
    if (folder && *folder) {
        const std::string name(folder);
        // A name that does not fit is replaced by a message instead of being cut, since a cut name
        // could pass for another operator. With a size of 51, a name of 50 characters is copied
        // and one of 51 gives the message.
        copyCut(buffer, size, name.size() < size ? name : std::string("Buffer too small!"));
    }
    // The folder text was allocated for this call and goes back through SYSMEM_free; the name has
    // been copied out of it by then.
    SYSMEM_free(folder);
}

void VextrelCIAQueriablesInterfaceImpl::getNamedFile(const char* name, char* buffer, size_t size) {
    if (!name)
        return;
    // The name may come straight from the tool. fileIn refuses one with a separator or an unsafe
    // form, and the buffer then keeps its preset text.
    const std::string path = firstOf({{QXLD_GetRamFileSysRoot(), name}, {QXLD_GetFlashFileSysRoot(), name}});
    if (!path.empty())
        copyCut(buffer, size, path);
}

void VextrelCIAQueriablesInterfaceImpl::getSecondNamedFile(const char*, char* buffer, size_t size) {
    // Overwrites the preset "Unavailable" with an empty text, so the library by itself names no
    // file for this lookup.
    copyCut(buffer, size, "");
}

void VextrelCIAQueriablesInterfaceImpl::getInputGainAdjustment(float* gain) {
    if (gain)
        *gain = QXLD_GetInputGainAdjustment();
}

void VextrelCIAQueriablesInterfaceImpl::getRadioFacts(char* adapter, size_t adapterSize, char* mac,
                                                      size_t macSize, char* ip, size_t ipSize) {
    // Reads into a scratch buffer first, so a failed read cannot damage the preset text in the
    // caller's buffer. Success is a return value of exactly 1.
    const auto read = [](int32_t (*get)(char*, int32_t), char* buffer, size_t size) {
        std::vector<char> text(size, 0);
        const bool bSuccess = get(text.data(), static_cast<int32_t>(size)) == 1;
        if (FLDBUG_ASSERT(bSuccess))
            copyCut(buffer, size, text.data());
    };
    read(RADIO_getAdapterName, adapter, adapterSize);
    read(RADIO_getMacAddress, mac, macSize);
    read(RADIO_getIpAddress, ip, ipSize);
}
