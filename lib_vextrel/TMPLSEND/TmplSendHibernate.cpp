// Template send across a terminal-off: the VQ files and the pending list "TMPLSEND.HIB" saved to
// the flash root, and restored (or every template file queued again) at the next start.
#include "lib_vextrel/TMPLSEND/TmplSendActions.h"
#include "lib_vextrel/TMPLSEND/TmplSendInternal.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/FILESYS/FilesysInternal.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "lib_vextrel/recognit/models/RECOGEXT.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace Vextrel::Tsnd {

namespace {

constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr std::size_t PATH_LINE_MAX = PATH_NAME_SIZE - 1;

char* heapCopy(const std::string& text) {
    char* copy = static_cast<char*>(SYSMEM_malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

void saveVqFiles() {
    const std::vector<std::string> files = FILESYS_findFileNamesA("*.vq", FILESYS_LOCATION_RAM);
    if (files.empty())
        return;
    FLDBUG_printfA("TEMPLATE SEND: Saving VQ files to flash");
    for (const std::string& file : files) {
        const std::wstring name = DidaruzuDovodoro::OSIL::widen(file);
        if (!FILESYS_copyFile(name.c_str(), name.c_str(), false, FILESYS_LOCATION_RAM,
                              FILESYS_LOCATION_FLASH) &&
            DidaruzuDovodoro::OSIL::getLastError() != ERROR_FILE_NOT_FOUND)
            FLDBUG_printfA("TEMPLATE SEND: hibernation error, unable to save file {}",
                           DidaruzuDovodoro::loggablePeerTextUtf8(file));
    }
    FLDBUG_printfA("TEMPLATE SEND: All VQ files saved to flash, total saved = {}", files.size());
}

// Copies the flash VQ files back to the RAM root; only a file whose copy succeeded leaves flash.
void restoreVqFiles() {
    const std::vector<std::string> files = FILESYS_findFileNamesA("*.vq", FILESYS_LOCATION_FLASH);
    if (files.empty())
        return;
    FLDBUG_printfA("TEMPLATE SEND: Restoring VQ files");
    std::vector<std::string> copied;
    for (const std::string& file : files) {
        const std::wstring name = DidaruzuDovodoro::OSIL::widen(file);
        if (FILESYS_copyFile(name.c_str(), name.c_str(), false, FILESYS_LOCATION_FLASH, FILESYS_LOCATION_RAM))
            copied.push_back(file);
        else if (DidaruzuDovodoro::OSIL::getLastError() != ERROR_FILE_NOT_FOUND)
            FLDBUG_printfA("TEMPLATE SEND: Unhibernation error, unable to restore file {}",
                           DidaruzuDovodoro::loggablePeerTextUtf8(file));
    }
    FLDBUG_printfA("TEMPLATE SEND: All VQ files restored from flash, total number = {}", files.size());
    for (const std::string& file : copied)
        FILESYS_deleteFileA(file.c_str(), FILESYS_LOCATION_FLASH);
    FLDBUG_printfA("TEMPLATE SEND: All VQ files deleted from persistent");
}

int32_t readyForTermOff() {
    endChargerHold(true);
    FLDBUG_printfA("TMLSEND: Ready for TERM-OFF");
    if (EVENT_readyForTermOff() != PMS_SUCCESS)
        FLDBUG_printfA("Unable to send hibernation ready msg to Event!\n");
    moduleState().state = STATE_READY_FOR_TERM_OFF;
    return RESULT_CONTINUE;
}

// The hibernation file's text: operator line, path line, one queued name per line.
std::string hibernationText() {
    ModuleState& s = moduleState();
    if (!s.operName)
        setOperator(currentOperator());
    FLDBUG_ASSERT(s.operName != (char*)(NULL));
    FLDBUG_ASSERT(s.pathName[0] != '\0');
    std::string text = std::string(s.operName ? s.operName : "") + "\n" + s.pathName + "\n";
    for (LIST_NODE* node = LIST_getFirst(&s.queue); node; node = LIST_getNext(node)) {
        const char* name = reinterpret_cast<TSND_WORD_NODE*>(node)->pFilename;
        if (FLDBUG_ASSERT(name != NULL))
            text += std::string(name) + "\n";
    }
    return text;
}

// Writes the list so that a crash leaves the previous file or the new one, never a part.
bool writeHibernationFile() {
    FLDBUG_printfA("Opening TmplSend hibernation file ({}) for write...\n", HIBERNATION_FILE);
    char path[FILESYS_MAX_PATH] = {};
    if (!FILESYS_buildPathA(path, HIBERNATION_FILE, FILESYS_LOCATION_FLASH)) {
        FLDBUG_printfA("Err opening file {}!\n", HIBERNATION_FILE);
        return false;
    }
    Vextrel::Filesys::logFlashWrite(DidaruzuDovodoro::OSIL::widen(HIBERNATION_FILE));
    try {
        DidaruzuDovodoro::OSIL::writeFileAtomically(std::string(path), hibernationText());
    } catch (const std::exception& error) {
        FLDBUG_printfA("Unable to close TermOff file {}! {}\n", HIBERNATION_FILE, error.what());
        return false;
    }
    return true;
}

struct SavedList {
    std::string oper;
    std::string path;
    std::vector<std::string> names;
};

// Splits the file into its lines; false, with the reason logged, when the operator or path line
// is missing or longer than its field.
bool parseHibernationFile(const std::string& text, SavedList& list) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    bool lastTerminated = true;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            lastTerminated = false;
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.empty() || (lines.size() == 1 && !lastTerminated) || lines[0].size() > OPER_NAME_MAX) {
        FLDBUG_printfA("Unable to read operator name from TMPLSEND hib file!\n");
        return false;
    }
    if (lines.size() < 2 || (lines.size() == 2 && !lastTerminated) || lines[1].size() > PATH_LINE_MAX) {
        FLDBUG_printfA("Unable to read pathname from TMPLSEND hib file!\n");
        return false;
    }
    list.oper = lines[0];
    list.path = lines[1];
    for (std::size_t i = 2; i < lines.size(); ++i)
        if (!lines[i].empty())
            list.names.push_back(lines[i]);
    return true;
}

// Moves an unreadable file aside, so the next start does not trip over it again.
void quarantineHibernationFile() {
    FILESYS_deleteFileA(QUARANTINE_FILE, FILESYS_LOCATION_FLASH);
    if (FILESYS_moveFileA(HIBERNATION_FILE, QUARANTINE_FILE, FILESYS_LOCATION_FLASH, FILESYS_LOCATION_FLASH))
        FLDBUG_printfA("TSND: Unreadable {} kept as {}\n", HIBERNATION_FILE, QUARANTINE_FILE);
    else
        FILESYS_deleteFileA(HIBERNATION_FILE, FILESYS_LOCATION_FLASH);
}

// Queues the files not queued yet; false when memory ran out.
bool queueModelFiles(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        if (isQueued(file.c_str()))
            continue;
        FLDBUG_printfA("Template: Adding filename '{}' to queue!\n",
                       DidaruzuDovodoro::loggablePeerTextUtf8(file));
        bool fatal = false;
        if (!appendTemplate(file.c_str(), 0, &fatal) && fatal)
            return false;
    }
    return true;
}

// Queues every model file of the flash root (the saved list is gone); forced when the saved list
// could not be read, whatever the configuration says.
int32_t resendAll(const char* pattern, bool forced) {
    ModuleState& s = moduleState();
    FLDBUG_printfA("*** TEMPLATE SEND: MUST RESEND ALL TEMPLATES");
    if (forced)
        storeSendAll(true);
    s.sendAll = true;
    if (!setOperator(currentOperator()) && !s.operName) {
        FLDBUG_printfA("TMPL SEND: Unknown Operator Name");
        return TSND_enterIdle();
    }
    FLDBUG_printfA("TMPL SEND: path name = {}", DidaruzuDovodoro::loggablePeerTextUtf8(s.pathName));
    const std::vector<std::string> files = FILESYS_findFileNamesA(pattern, FILESYS_LOCATION_FLASH);
    if (files.empty()) {
        FLDBUG_printfA("TEMPLATE SEND: No Templates/Model Files");
        return TSND_enterIdle();
    }
    return queueModelFiles(files) ? checkFlagsAndSend() : RESULT_SOFTWARE_ERROR;
}

} // namespace

int32_t hibernate() {
    ModuleState& s = moduleState();
    if (s.training || s.adapting) {
        s.termOffPending = true;
        return RESULT_CONTINUE;
    }
    s.busy = true;
    saveVqFiles();
    if (LIST_getCount(&s.queue) == 0) {
        FLDBUG_printfA("No words in queue!  Not writing a hibernation file.\n");
    } else if (writeHibernationFile() && s.sendAll) {
        // Only a complete list on disk replaces the resend-all marker.
        storeSendAll(false);
    }
    return readyForTermOff();
}

int32_t restore() {
    ModuleState& s = moduleState();
    s.busy = true;
    char pattern[RECOGEXT_BUFFER_SIZE] = {};
    FLDBUG_ASSERT(RECOGEXT_getLastSearchPattern(pattern, nullptr) == RECOG_SUCCESS);
    restoreVqFiles();

    FLDBUG_printfA("Opening TmplSend hibernation file ({})...\n", HIBERNATION_FILE);
    FILE* file = FILESYS_fopen(HIBERNATION_FILE, "rb", FILESYS_LOCATION_FLASH);
    if (!file) {
        FLDBUG_printfA("Err opening file {}!\n", HIBERNATION_FILE);
        int sendAll = 0;
        CONFIG_getIntParam(SEND_ALL_PARAM, &sendAll, 0);
        if (sendAll == 0)
            return TSND_enterIdle();
        return resendAll(pattern, false);
    }
    std::string text;
    char chunk[4096];
    std::size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, count);
    const bool readError = std::ferror(file) != 0;
    if (std::fclose(file) != 0)
        FLDBUG_printfA("Unable to close hibernation file {}!\n", HIBERNATION_FILE);

    // The marker still set next to a saved list: the last list was not written completely.
    int marker = 0;
    CONFIG_getIntParam(SEND_ALL_PARAM, &marker, 0);
    SavedList list;
    if (readError) {
        FLDBUG_printfA("Unable to finish reading filenames from {} file!\n", HIBERNATION_FILE);
    }
    if (readError || !parseHibernationFile(text, list)) {
        quarantineHibernationFile();
        return resendAll(pattern, true);
    }
    char* oper = heapCopy(list.oper);
    if (!oper) {
        FLDBUG_printfA("Unable to SYSMEM_malloc memory for operator name.\n");
        return RESULT_SOFTWARE_ERROR;
    }
    SYSMEM_free(s.operName);
    s.operName = oper;
    std::memcpy(s.pathName, list.path.c_str(), list.path.size() + 1);
    for (const std::string& name : list.names) {
        bool fatal = false;
        if (appendTemplate(name.c_str(), 0, &fatal))
            FLDBUG_printfA("Adding filename '{}' to queue!\n", DidaruzuDovodoro::loggablePeerTextUtf8(name));
        else if (fatal)
            return RESULT_SOFTWARE_ERROR;
    }
    FLDBUG_printfA("Done reading TmplSend hibernation file!\n");
    if (marker != 0) {
        FLDBUG_printfA("TSND: The saved list may be an older one: every model file is queued as well\n");
        if (!queueModelFiles(FILESYS_findFileNamesA(pattern, FILESYS_LOCATION_FLASH)))
            return RESULT_SOFTWARE_ERROR;
    }
    if (s.termOffPending)
        return readyForTermOff();
    if (!FILESYS_deleteFileA(HIBERNATION_FILE, FILESYS_LOCATION_FLASH) &&
        DidaruzuDovodoro::OSIL::getLastError() != ERROR_FILE_NOT_FOUND) {
        FLDBUG_printfA("Error deleting file {} from FLASH\n", HIBERNATION_FILE);
        return RESULT_SOFTWARE_ERROR;
    }
    if (EVENT_getTerminalPowerState() == TermInCharger && LIST_getCount(&s.queue) != 0 &&
        EVENT_maintenanceHoldBegin() == PMS_SUCCESS)
        s.chargerHold = true;
    return checkFlagsAndSend();
}

} // namespace Vextrel::Tsnd
