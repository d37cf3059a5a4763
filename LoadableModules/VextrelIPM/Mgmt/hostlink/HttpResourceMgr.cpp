// Resource downloads over libcurl: the network wait, one attempt after another as the retry
// policy asks, each starting empty, and the writers that take only the body of a 200 reply.
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HttpResourceMgr.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerCredentials.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ThreadedMethod.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkClock.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HttpTransfer.h"
#include "LoadableModules/VextrelIPM/Mgmt/service/Retry.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Properties.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/FILESYS/FILESYS.h"

#include <curl/curl.h>
#include <sys/mman.h>

#include <cstring>
#include <limits>

namespace Vextrel {

using HostLink::Level;
using HostLink::log;

namespace {

constexpr int NETWORK_WAITS = 5;
constexpr uint32_t NETWORK_WAIT_MS = 3000;
constexpr uint32_t MEMORY_SLACK = 2048;
constexpr uint32_t SHARE_WRITE = 2;

size_t writeCallback(char* data, size_t size, size_t count, void* target) {
    if (count == 0)
        return 0;
    return static_cast<Writer*>(target)->write(data, size * count);
}

} // namespace

// --- Writer -------------------------------------------------------------------------------------

void Writer::resetResult() {
    m_transferResult = TRANSFER_RESULT_NONE;
    m_httpStatus = HostLink::HTTP_STATUS_NONE;
}

void Writer::getResult(int32_t& result, int32_t& status) {
    if (!m_transferHandle) {
        result = 0;
        status = HostLink::HTTP_STATUS_OK;
        return;
    }
    if (m_transferResult != TRANSFER_RESULT_NONE && m_httpStatus != HostLink::HTTP_STATUS_NONE) {
        result = m_transferResult;
        status = m_httpStatus;
        return;
    }
    long code = 0;
    m_transferResult = curl_easy_getinfo(static_cast<CURL*>(m_transferHandle), CURLINFO_RESPONSE_CODE, &code);
    m_httpStatus = m_transferResult == CURLE_OK ? static_cast<int32_t>(code) : HostLink::HTTP_STATUS_NONE;
    result = m_transferResult;
    status = m_httpStatus;
}

bool Writer::replyAccepted(const std::shared_ptr<DidaruzuDovodoro::Logger>& logger) {
    int32_t result = 0;
    int32_t status = 0;
    getResult(result, status);
    if (result == 0 && status == HostLink::HTTP_STATUS_OK)
        return true;
    log(logger, Level::Error, "[write] Unable to get data from Resource Mgr: CURL code = ", result,
        "  HTTP status = ", status);
    return false;
}

void Writer::endTransfer(int32_t result, int32_t status) {
    // The pair stored when the first data arrived stays; without data the transfer's result and the
    // status its reply carried. Either way a 200 reply whose body was refused (too large) is told
    // apart from a failed transfer.
    if (m_transferResult == TRANSFER_RESULT_NONE || m_httpStatus == HostLink::HTTP_STATUS_NONE) {
        m_transferResult = result;
        m_httpStatus = status;
    }
    m_transferHandle = nullptr;
}

// --- FileWriter ---------------------------------------------------------------------------------

FileWriter::FileWriter(const std::wstring& path, std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : FileWriter(path, 4, std::move(logger)) {}

FileWriter::FileWriter(const std::wstring& path, uint32_t location,
                       std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_logger(std::move(logger)), m_path(path), m_location(location) {
    // The received file's name is the foundation's, its writer's process id in it, so that a start
    // removes it once a kill has ended its writer. Both names are full paths from here on.
    wchar_t full[FILESYS_MAX_PATH] = {};
    if (FILESYS_buildPath(full, path.c_str(), location) != nullptr) {
        m_path = full;
        m_location = 4;
    }
    m_partPath = DidaruzuDovodoro::OSIL::tempPathBeside(m_path);
    int maxBytes = 0;
    CONFIG_getIntParam("ResourceMgrMaxDownloadBytes", &maxBytes, 0);
    m_maxBytes = maxBytes > 0 ? static_cast<uint64_t>(maxBytes) : 0;
}

FileWriter::~FileWriter() {
    closeAndDelete();
}

void FileWriter::closeAndDelete() {
    if (m_file == INVALID_HANDLE_VALUE)
        return;
    FILESYS_close(m_file);
    m_file = INVALID_HANDLE_VALUE;
    FILESYS_deleteFile(m_partPath.c_str(), m_location);
}

bool FileWriter::complete() {
    const bool received = m_file != INVALID_HANDLE_VALUE;
    bool closed = true;
    if (received) {
        closed = FILESYS_close(m_file);
        m_file = INVALID_HANDLE_VALUE;
    } else if (!m_check) {
        return true;
    }
    if (closed && m_check) {
        wchar_t full[FILESYS_MAX_PATH] = {};
        if (!FILESYS_buildPath(full, m_partPath.c_str(), m_location) || !m_check(full)) {
            log(m_logger, Level::Error, "[complete] The download was refused by its check");
            m_refused = true;
            FILESYS_deleteFile(m_partPath.c_str(), m_location);
            return false;
        }
        if (!received)
            return true;
    }
    if (closed && FILESYS_replaceFile(m_partPath.c_str(), m_path.c_str(), m_location))
        return true;
    log(m_logger, Level::Error,
        DidaruzuDovodoro::OSIL::withOsReason(std::string("[complete] Failed to put the download in place"),
                                             DidaruzuDovodoro::OSIL::getLastOsReason()));
    FILESYS_deleteFile(m_partPath.c_str(), m_location);
    return false;
}

void FileWriter::beginAttempt() {
    closeAndDelete();
    m_total = 0;
    m_refused = false;
}

void FileWriter::discard() {
    closeAndDelete();
    m_total = 0;
}

size_t FileWriter::write(const void* data, size_t length) {
    if (!replyAccepted(m_logger)) {
        closeAndDelete();
        return 0;
    }
    if (m_maxBytes != 0 && m_total + length > m_maxBytes) {
        log(m_logger, Level::Error, "[write] Error: download larger than the limit: Limit = ", m_maxBytes,
            "  Actual (so far) = ", m_total + length);
        closeAndDelete();
        return 0;
    }
    if (m_file == INVALID_HANDLE_VALUE) {
        m_file = FILESYS_createFile(m_partPath.c_str(), GENERIC_WRITE, SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr, m_location);
        if (m_file == INVALID_HANDLE_VALUE) {
            log(m_logger, Level::Error, "[FileWriter] Failed to acquire a valid handle, windows error code :",
                DidaruzuDovodoro::OSIL::getLastError(),
                DidaruzuDovodoro::OSIL::withOsReason(std::string(),
                                                     DidaruzuDovodoro::OSIL::getLastOsReason()));
            return 0;
        }
    }
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < length) {
        const uint32_t step =
            static_cast<uint32_t>(std::min<size_t>(length - done, std::numeric_limits<uint32_t>::max()));
        uint32_t written = 0;
        if (!FILESYS_write(m_file, bytes + done, step, &written) || written == 0) {
            const DidaruzuDovodoro::OSIL::OsReason reason = DidaruzuDovodoro::OSIL::getLastOsReason();
            closeAndDelete();
            log(m_logger, Level::Error,
                DidaruzuDovodoro::OSIL::withOsReason(std::string("[write] Failed to write the result"),
                                                     reason));
            m_lastWritten = static_cast<uint32_t>(done + written);
            return done + written;
        }
        done += written;
    }
    m_lastWritten = static_cast<uint32_t>(done);
    m_total += done;
    return done;
}

// --- MemoryMappedFileWriter ---------------------------------------------------------------------

MemoryMappedFileWriter::MemoryMappedFileWriter(uint32_t expectedSize,
                                               std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_logger(std::move(logger)) {
    if (expectedSize <= std::numeric_limits<uint32_t>::max() - MEMORY_SLACK) {
        m_capacity = expectedSize + MEMORY_SLACK;
        void* view = ::mmap(nullptr, m_capacity, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (view != MAP_FAILED) {
            m_sectionCreated = true;
            m_view = static_cast<uint8_t*>(view);
        }
    }
    resetResult();
}

MemoryMappedFileWriter::~MemoryMappedFileWriter() {
    if (m_view)
        ::munmap(m_view, m_capacity);
}

void MemoryMappedFileWriter::beginAttempt() {
    m_bytesWritten = 0;
}

size_t MemoryMappedFileWriter::write(const void* data, size_t length) {
    if (!m_sectionCreated || !m_view) {
        log(m_logger, Level::Error, "[write] CreateFileMapping() failed");
        return 0;
    }
    if (!replyAccepted(m_logger)) {
        m_bytesWritten = 0;
        return 0;
    }
    const uint64_t total = static_cast<uint64_t>(m_bytesWritten) + length;
    if (total > m_capacity) {
        log(m_logger, Level::Error,
            "[write] Error: Memory Mapped File full with data remaining to be written to it: Expected Size "
            "= ",
            m_capacity, "  Actual (so far) = ", total);
        return 0;
    }
    std::memcpy(m_view + m_bytesWritten, data, length);
    m_bytesWritten = static_cast<int32_t>(total);
    return length;
}

// --- HttpResourceMgrRequest ---------------------------------------------------------------------

HttpResourceMgrRequest::HttpResourceMgrRequest(const std::string& url,
                                               std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_logger(std::move(logger)), m_url(url) {
    CONFIG_getIntParam("ResourceMgrConnectTimeoutSeconds", &m_connectTimeout, 20);
    CONFIG_getIntParam("ResourceMgrCommunicationTimeoutSeconds", &m_lowSpeedTime, 20);
    CONFIG_getIntParam("ResourceMgrLowSpeedLimitBytes", &m_lowSpeedLimit, 1);
    m_caFile = HostLink::privateCaFile();
}

HttpResourceMgrRequest::~HttpResourceMgrRequest() = default;

bool HttpResourceMgrRequest::Get(Retry& retry, Writer& writer) {
    // A server on this machine is reached without the radio.
    const bool onThisMachine = DidaruzuDovodoro::OSIL::isLoopbackHost(HostLink::urlHost(m_url));
    for (int wait = 1; !onThisMachine && !QXLD_GetMediaConnectStatus(); ++wait) {
        if (wait > NETWORK_WAITS || m_cancelled.load()) {
            log(m_logger, Level::Error, "[Get]Transfer Failed, Host Not Reachable (Network Disconnected)");
            writer.discard();
            return false;
        }
        log(m_logger, Level::Info, "[Get] Waiting for network connection, try = ", wait);
        HostLink::pause(NETWORK_WAIT_MS);
    }

    HostLink::CurlHandle handle(curl_easy_init());
    if (!handle) {
        log(m_logger, Level::Error, "[Get] Unable to Initialize CURL Library, the CURL was NULL");
        writer.discard();
        return false;
    }
    CURL* curl = handle.get();
    writer.setTransferHandle(curl);

    const auto fail = [&](const char* option, bool withUrl, CURLcode code) {
        if (withUrl)
            log(m_logger, Level::Error, "[Get] Unable to set option ", option,
                " on CURL handle :", static_cast<const void*>(curl),
                "for query :", DidaruzuDovodoro::loggablePeerTextUtf8(m_url),
                " CURL Error :", curl_easy_strerror(code));
        else
            log(m_logger, Level::Error, "[Get] Unable to set option ", option,
                " on the Resource Mgr CURL handle :", static_cast<const void*>(curl),
                " CURL Error :", curl_easy_strerror(code));
        writer.endTransfer(static_cast<int32_t>(code), HostLink::HTTP_STATUS_NONE);
        writer.discard();
        return false;
    };
    CURLcode code = curl_easy_setopt(curl, CURLOPT_URL, m_url.c_str());
    if (code != CURLE_OK)
        return fail("CURLOPT_URL", true, code);
    code = curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeCallback);
    if (code != CURLE_OK)
        return fail("CURLOPT_WRITEFUNCTION", true, code);
    code = curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void*>(&writer));
    if (code != CURLE_OK)
        return fail("CURLOPT_WRITEDATA", true, code);
    code = curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(m_connectTimeout));
    if (code != CURLE_OK)
        return fail("CURLOPT_CONNECTTIMEOUT", false, code);
    code = curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(m_lowSpeedLimit));
    if (code != CURLE_OK)
        return fail("CURLOPT_LOW_SPEED_LIMIT", false, code);
    code = curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_lowSpeedTime));
    if (code != CURLE_OK)
        return fail("CURLOPT_LOW_SPEED_TIME", false, code);
    const std::unique_ptr<LoopbackServerCheck> serverCheck =
        HostLink::makeServerCheck(m_logger, static_cast<uint32_t>(std::max(m_connectTimeout, 1)) * 1000u);
    const char* failed = HostLink::setSafetyOptions(curl, m_url, m_caFile, &m_cancelled, *serverCheck, code);
    if (failed)
        return fail(failed, false, code);
    if (writer.maxBytes() > 0) {
        code = curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(writer.maxBytes()));
        if (code != CURLE_OK)
            return fail("CURLOPT_MAXFILESIZE_LARGE", false, code);
    }

    int32_t result = 0;
    int32_t status = HostLink::HTTP_STATUS_NONE;
    // What the last reply carried, also when its body was refused.
    int32_t replyStatus = HostLink::HTTP_STATUS_NONE;
    int attempts = 0;
    for (;;) {
        ++attempts;
        writer.resetResult();
        writer.beginAttempt();
        log(m_logger, Level::Info, "[Get] curl_easy_perform called");
        result = static_cast<int32_t>(curl_easy_perform(curl));
        log(m_logger, Level::Info, "[Get] curl_easy_perform returned following code: ", result);
        status = HostLink::HTTP_STATUS_NONE;
        long responseCode = 0;
        const CURLcode info = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &responseCode);
        if (info != CURLE_OK) {
            log(m_logger, Level::Error,
                "[Get] Failed to obtain the Status code of the HTTP send request CURL error :",
                curl_easy_strerror(info));
            break;
        }
        status = static_cast<int32_t>(responseCode);
        replyStatus = responseCode != 0 ? status : HostLink::HTTP_STATUS_NONE;
        log(m_logger, Level::Info, "[Get] curl_easy_perform returned HTTP Status code: ", status);
        if (status == HostLink::HTTP_STATUS_SERVICE_UNAVAILABLE) {
            log(m_logger, Level::Error, "[Get] Got a server busy error (503) - Retrying Transfer");
            result = 0;
        } else if (result != 0) {
            log(m_logger, Level::Error, "[Get] Failed to get data from Resource Mgr: CURL error: ",
                curl_easy_strerror(static_cast<CURLcode>(result)));
            status = HostLink::HTTP_STATUS_NONE;
        }
        if (m_cancelled.load() || !retry.retry(status, result))
            break;
    }

    writer.endTransfer(result, replyStatus);
    if (result == 0 && status == HostLink::HTTP_STATUS_OK && !m_cancelled.load() && writer.complete()) {
        log(m_logger, Level::Info, "[Get] The Get operation was successful");
        return true;
    }
    writer.discard();
    log(m_logger, Level::Error, "[Get] The Get operation failed, HTTP Error = ", status,
        "  Curl Code = ", result, " Num Tries = ", attempts);
    return false;
}

// --- HttpResourceMgrAsyncRequest ----------------------------------------------------------------

HttpResourceMgrAsyncRequest::HttpResourceMgrAsyncRequest(const std::string& url,
                                                         std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : HttpResourceMgrRequest(url, std::move(logger)) {}

HttpResourceMgrAsyncRequest::~HttpResourceMgrAsyncRequest() {
    stop();
}

void HttpResourceMgrAsyncRequest::start(Retry& retry, Writer& writer, Listener& listener) {
    if (m_thread)
        stop();
    m_cancelled.store(false);
    m_retry = &retry;
    m_writer = &writer;
    m_listener = &listener;
    m_thread = std::make_shared<DidaruzuDovodoro::OSIL::ThreadedMethod<HttpResourceMgrAsyncRequest>>(
        this, &HttpResourceMgrAsyncRequest::run, m_logger, "HTTP Resource Mgr",
        DidaruzuDovodoro::OSIL::Thread::NORMAL);
    m_thread->start();
}

bool HttpResourceMgrAsyncRequest::stop(uint32_t timeoutMs) {
    if (!m_thread)
        return true;
    cancel();
    if (m_retry)
        m_retry->cancelRetries();
    const bool ended = m_thread->join(timeoutMs);
    m_thread.reset();
    return ended;
}

uint32_t HttpResourceMgrAsyncRequest::run() {
    const bool succeeded = Get(*m_retry, *m_writer);
    m_listener->onComplete(succeeded);
    return 0;
}

} // namespace Vextrel
