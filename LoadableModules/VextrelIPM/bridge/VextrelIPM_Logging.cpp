// Logging and snapshot files: the terminal library's log lines, the request-bit switch and the
// ring-buffer service's snapshot files.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Logging.h"

#include "DidaruzuDovodoro/Logging/LoggerControlServiceV1.h"
#include "LoadableModules/RingBufferModule/include/RingBufferServiceV2.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cwchar>
#include <list>
#include <new>
#include <stdexcept>

using namespace VextrelApplication::Bridge;

namespace {

constexpr unsigned MAX_LOG_LINE = 511;
constexpr int RECENT_MESSAGE_CAPACITY = 512;

// Bit 2 (the voice client's own requests) is set from the start, so logging starts on.
std::atomic<uint32_t> g_loggingRequestMask{2};
std::atomic<uint32_t> g_recentMessagePosition{0};

bool setLoggingSwitch(const char* function, int level) {
    return bridgeCall(function, false, [&](ApiInterface& api) {
        const auto control = api.loggerControlService.lock();
        if (!control)
            return false;
        control->setLoggingLevel(level);
        return true;
    });
}

} // namespace

QXLD_API void QXLD_LogMessage(const wchar_t* text, unsigned length) {
    if (!text)
        return;
    bridgeCall("QXLD_LogMessage", [&](ApiInterface& api) {
        const auto logger = fieldDebugLogger(api);
        if (!DidaruzuDovodoro::isLoggingOn(logger))
            return;
        std::size_t count = length ? length : std::wcslen(text);
        count = std::min<std::size_t>(count, MAX_LOG_LINE);
        while (count > 0 && static_cast<uint32_t>(text[count - 1]) <= 0x20)
            --count;
        logger->info(std::wstring(text, count));
    });
}

QXLD_API void QXLD_LogEncrypted(const wchar_t* clearPart, const wchar_t* secretPart) {
    bridgeCall("QXLD_LogEncrypted", [&](ApiInterface& api) {
        if (!clearPart || !secretPart) {
            log(api, LogLevel::Error, L"QXLD_LogEncrypted error: Received NULL Parameter");
            return;
        }
        const auto logger = fieldDebugLogger(api);
        if (!logger) {
            log(api, LogLevel::Warn, L"QXLD_LogEncrypted: Unable to send log message, logger unavailable");
            return;
        }
        // The encryption key is shared by every installation of a version, so the secret never
        // reaches the log in any form.
        logTo(logger, LogLevel::Info, clearPart, QXLD_REDACTION_MARKER);
    });
}

QXLD_API bool QXLD_EnableLogging(unsigned requestBits) {
    const uint32_t mask = g_loggingRequestMask.fetch_or(requestBits) | requestBits;
    return mask != 0 && setLoggingSwitch("QXLD_EnableLogging", DidaruzuDovodoro::LOG_LEVEL_ALL);
}

QXLD_API bool QXLD_DisableLogging(unsigned requestBits) {
    const uint32_t mask = g_loggingRequestMask.fetch_and(~requestBits) & ~requestBits;
    return mask == 0 && setLoggingSwitch("QXLD_DisableLogging", DidaruzuDovodoro::LOG_LEVEL_OFF);
}

QXLD_API unsigned QXLD_RetrieveRecentLogMsgs(wchar_t* buffer, unsigned size) {
    return bridgeCall("QXLD_RetrieveRecentLogMsgs", 0u, [&](ApiInterface& api) -> unsigned {
        const auto ring =
            lockEntry(api, api.ringBufferService, LogLevel::Info,
                      L"Unable to retrieve log messages, since no ring buffer service is available");
        if (!ring)
            return 0;
        wchar_t message[RECENT_MESSAGE_CAPACITY];
        uint32_t position = g_recentMessagePosition.load();
        const int delivered = ring->readMessage(message, RECENT_MESSAGE_CAPACITY, position);
        g_recentMessagePosition.store(position);
        if (delivered <= 0 || !buffer || size == 0)
            return 0;
        const unsigned count = std::min(static_cast<unsigned>(delivered), size);
        std::wmemcpy(buffer, message, count);
        buffer[count == size ? size - 1 : count] = L'\0';
        return count;
    });
}

QXLD_API bool QXLD_GenerateSnapshotFile(const wchar_t* prefix) {
    return bridgeCall("QXLD_GenerateSnapshotFile", false, [&](ApiInterface& api) {
        const auto ring =
            lockEntry(api, api.ringBufferService, LogLevel::Info,
                      L"Unable to generate snapshot file, since no ring buffer service is available");
        if (!ring || !prefix)
            return false;
        log(api, LogLevel::Debug, L"Generating snapshot file for '", prefix, L"'");
        try {
            ring->persistNewMessages(prefix);
        } catch (const std::runtime_error&) {
            log(api, LogLevel::Error, L"Failure creating snapshot file '", prefix, L"'");
            return false;
        }
        return true;
    });
}

QXLD_API bool QXLD_AddExternalSnapshotFile(const wchar_t* path, const wchar_t* prefix) {
    return bridgeCall("QXLD_AddExternalSnapshotFile", false, [&](ApiInterface& api) {
        const auto ring =
            lockEntry(api, api.ringBufferService, LogLevel::Info,
                      L"Unable to add snapshot file, since no ring buffer service is available");
        if (!ring || !path || !prefix)
            return false;
        log(api, LogLevel::Debug, L"Adding snapshot file for '", prefix, L"'");
        try {
            ring->addFile(path, prefix);
        } catch (const std::runtime_error&) {
            log(api, LogLevel::Error, L"Failure adding snapshot file '", prefix, L"'");
            return false;
        }
        return true;
    });
}

QXLD_API bool QXLD_DeleteSnapshotFile(const wchar_t* path) {
    return bridgeCall("QXLD_DeleteSnapshotFile", false, [&](ApiInterface& api) {
        const auto ring = api.ringBufferService.lock();
        if (!ring || !path)
            return false;
        try {
            return ring->removeFile(path);
        } catch (const std::bad_alloc&) {
            log(api, LogLevel::Error, L"Failure deleting snapshot file '", path, L"'");
            return false;
        }
    });
}

QXLD_API const wchar_t* QXLD_GetSnapshotFileToSend() {
    static thread_local ResultBuffer<260> s_snapshotFile;
    return bridgeCall(
        "QXLD_GetSnapshotFileToSend", s_snapshotFile.get(), [&](ApiInterface& api) -> const wchar_t* {
            const auto ring = lockEntry(
                api, api.ringBufferService, LogLevel::Info,
                L"Unable to generate snapshot file list, since no ring buffer service is available");
            if (!ring)
                return nullptr;
            log(api, LogLevel::Debug, L"obtaining snapshot file list");
            std::list<std::wstring> files;
            try {
                ring->listFiles(L"", files);
            } catch (const std::bad_alloc&) {
                log(api, LogLevel::Error, L"Failure getting snapshot file list");
            }
            if (files.empty()) {
                log(api, LogLevel::Debug, L"No Snapshot/Crash dump files to send");
                return nullptr;
            }
            s_snapshotFile.set(files.front());
            log(api, LogLevel::Debug, L"Attempting to send Snap Shot file '", s_snapshotFile.get());
            return s_snapshotFile.get();
        });
}

QXLD_API const wchar_t* QXLD_GetNextSnapshotFile() {
    return QXLD_GetSnapshotFileToSend();
}
