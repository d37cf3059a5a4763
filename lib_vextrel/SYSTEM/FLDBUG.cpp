// FLDBUG's sinks: size rules, the truncation line, the split marker and the conversion of narrow
// text; the settings read at start-up.
#include "lib_vextrel/SYSTEM/FLDBUG.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/RTC/RTC.h"
#include "lib_vextrel/SYSTEM/TextChecks.h"
#include "lib_vextrel/platform/QXLD_Logging.h"
#include "lib_vextrel/platform/QXLD_ModuleAccess.h"
#include "lib_vextrel/platform/QXLD_Properties.h"

#include <atomic>
#include <cwchar>
#include <string>
#include <string_view>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

// Null until a starter is installed; FLDBUG_startLogUpload then does nothing.
std::atomic<FLDBUG_LOG_UPLOAD_STARTER> g_logUploadStarter{nullptr};

void send(std::wstring_view text) {
    // The copy adds the terminating zero: a view cut out of a longer text does not end in one, and
    // QXLD_LogMessage takes a plain pointer.
    QXLD_LogMessage(std::wstring(text).c_str(), 0);
}

} // namespace

namespace Vextrel::Fldbug {

namespace {

// Atomic because any thread may log while the setting changes. Only the split output looks at it.
std::atomic<bool> g_removeEncrypted{false};

void sendTruncationLine() {
    FLDBUG_sendString(TRUNCATION_LINE);
}

// Text cut by a byte count may end inside a UTF-8 sequence; the cut goes back to its start.
std::string_view wholeCharacters(const char* text, size_t length, size_t fullLength) {
    // Only a cut text is shortened. If the cut falls after the first byte of the two-byte "é" (C3
    // A9), the lone C3 is dropped too; an uncut text passes unchanged, even if its UTF-8 is
    // broken.
    if (fullLength > length)
        length = utf8CompletePrefix(std::string_view(text, length));
    return std::string_view(text, length);
}

// Split output: the four cases of marker found or not and confidential text kept or removed.
void sendSplit(std::wstring_view text, bool truncated) {
    // Text before the marker is plain and text after it confidential. Without a marker the whole
    // text counts as confidential, so with removal on nothing of it is logged.
    const size_t marker = text.find(SPLIT_MARKER);
    const bool remove = removeEncrypted();
    if (marker != std::wstring_view::npos) {
        if (remove) {
            // Returns without the truncation line, also when the text was cut.
            send(text.substr(0, marker));
            return;
        }
        // The marker stays at the end of the plain part, so both forms of output show where the
        // confidential part begins.
        const size_t plainEnd = marker + std::wstring_view(SPLIT_MARKER).size();
        QXLD_LogEncrypted(std::wstring(text.substr(0, plainEnd)).c_str(),
                          std::wstring(text.substr(plainEnd)).c_str());
    } else {
        if (remove)
            return;
        QXLD_LogEncrypted(SPLIT_MARKER, std::wstring(text).c_str());
    }
    if (truncated)
        sendTruncationLine();
}

} // namespace

// length is what the buffer holds and fullLength what the whole message would have needed; a
// larger fullLength means the text was cut, and a separate line says so.
void sendWide(const wchar_t* text, size_t length, size_t fullLength) {
    send(std::wstring_view(text, length));
    if (fullLength > length)
        sendTruncationLine();
}

void sendNarrow(const char* text, size_t length, size_t fullLength) {
    send(OSIL::widen(std::string(wholeCharacters(text, length, fullLength))));
    if (fullLength > length)
        sendTruncationLine();
}

void sendNarrowLong(const char* text, size_t length, size_t fullLength) {
    const std::string_view narrow = wholeCharacters(text, length, fullLength);
    // Text that is not valid UTF-8 is replaced by a line that quotes it, and no truncation line
    // follows. The check runs after the cut was moved back, so a character split by the cut does
    // not count as invalid.
    if (!narrow.empty() && !isValidUtf8(narrow)) {
        FLDBUG_sendPrintf(L"FLDBUG_sendPrintfA: Unable to convert {} to Unicode",
                          OSIL::widen(std::string(narrow)));
        return;
    }
    const std::wstring wide = OSIL::widen(std::string(narrow));
    send(wide);
    // A text that arrived whole but fills MESSAGE_CHARS or more once widened also gets the
    // truncation line.
    if (fullLength > length || wide.size() >= MESSAGE_CHARS)
        sendTruncationLine();
}

void sendSplitWide(const wchar_t* text, size_t length, size_t fullLength) {
    sendSplit(std::wstring_view(text, length), fullLength > length);
}

void sendSplitNarrow(const char* text, size_t length, size_t fullLength) {
    sendSplit(OSIL::widen(std::string(wholeCharacters(text, length, fullLength))), fullLength > length);
}

// Logs a failed condition and hands ok back without stopping the program, so the caller can test
// the result and choose its own way out. Null texts are logged as empty.
bool check(bool ok, const char* condition, const char* file, int line) {
    if (!ok)
        FLDBUG_sendPrintf(L"FLDBUG ASSERT : {} : FILE {} LINE {}\n", OSIL::widen(condition ? condition : ""),
                          OSIL::widen(file ? file : ""), line);
    return ok;
}

void setRemoveEncrypted(bool remove) {
    g_removeEncrypted = remove;
}

bool removeEncrypted() {
    return g_removeEncrypted;
}

} // namespace Vextrel::Fldbug

extern "C" {

void FLDBUG_sendString(const wchar_t* text) {
    if (text)
        QXLD_LogMessage(text, 0);
}

void FLDBUG_logString(const char* text) {
    if (text)
        send(OSIL::widen(text));
}

// The buffer must have room for FLDBUG_FILE_NAME_LENGTH wide characters. The name is the serial
// number, the date and time or a fixed text if the clock cannot be read, and a suffix for a
// snapshot or a log.
void FLDBUG_buildDebugFileName(wchar_t* buffer, bool snapshot) {
    if (!buffer)
        return;
    const wchar_t* serial = QXLD_GetSerialNum();
    std::wstring name = serial ? serial : L"";
    RTC_TIME now{};
    if (RTC_GetTime(&now) == 0)
        name += fmt::format(L"_{:02}{:02}{:02}_{:02}{:02}{:02}", now.year, now.month, now.day, now.hour,
                            now.minute, now.second);
    else
        name += Vextrel::Fldbug::TIME_UNAVAILABLE;
    name += snapshot ? L".SNP" : L"_DEBUG.TXT";
    // Leaves one place for the terminating zero, which the copy below includes with its + 1.
    name.resize(std::min(name.size(), FLDBUG_FILE_NAME_LENGTH - 1));
    std::wmemcpy(buffer, name.c_str(), name.size() + 1);
}

bool FLDBUG_writeSnapshot(void) {
    wchar_t name[FLDBUG_FILE_NAME_LENGTH];
    FLDBUG_buildDebugFileName(name, true);
    return QXLD_GenerateSnapshotFile(name);
}

void generateStandardSnapshot(void) {
    FLDBUG_writeSnapshot();
}

void FLDBUG_startLogUpload(void) {
    // Loaded once, so the pointer tested is the one called. The acquire pairs with the release in
    // FLDBUG_setLogUploadStarter: what the installing thread wrote before is visible to the
    // starter.
    if (const FLDBUG_LOG_UPLOAD_STARTER start = g_logUploadStarter.load(std::memory_order_acquire))
        start();
}

void FLDBUG_setLogUploadStarter(FLDBUG_LOG_UPLOAD_STARTER starter) {
    g_logUploadStarter.store(starter, std::memory_order_release);
}

void FLDBUG_readSettings(void) {
    int value = 0;
    CONFIG_getIntParam("RemoveEncryptedDebug", &value, 0);
    // Any value other than 0, negative ones included, turns the removal on.
    Vextrel::Fldbug::setRemoveEncrypted(value != 0);
}

} // extern "C"
