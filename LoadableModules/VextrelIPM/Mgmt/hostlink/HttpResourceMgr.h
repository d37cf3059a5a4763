// HTTP GET of one resource from the management server's resource manager into a writer: files
// (task packages, operator archives) or one anonymous memory block (voice modules, profiles),
// synchronously or on a thread of its own ("HTTP Resource Mgr").
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace DidaruzuDovodoro::OSIL {
template <class T> class ThreadedMethod;
}

namespace Vextrel {

// The retry policy a download consults after each attempt (declared with its implementations).
class Retry;

// Sink of downloaded data. write() returns the bytes accepted; anything but the length given
// aborts the transfer. Only 200 bodies are ever accepted.
class Writer {
public:
    virtual ~Writer() = default;
    virtual size_t write(const void* data, size_t length) = 0;

    // Called before every attempt: what an earlier attempt left is dropped, so the data a caller
    // receives come from one complete transfer.
    virtual void beginAttempt() {}
    // Called when the download as a whole failed. A file writer deletes what it wrote; a memory
    // writer keeps what the last attempt delivered, with its count (the owner learns of the failure).
    virtual void discard() {}
    // Called once the download succeeded; false makes it a failure (then discard() follows).
    virtual bool complete() { return true; }
    // The most bytes this writer takes (0: no limit of its own); a larger announced body is
    // refused before any data arrive.
    virtual uint64_t maxBytes() const { return 0; }

    void setTransferHandle(void* curlHandle) { m_transferHandle = curlHandle; }
    void resetResult();
    // The transfer's result and HTTP status: (0, 200) without a transfer handle (a writer
    // filled locally); the stored pair once known; otherwise asked of the transfer.
    void getResult(int32_t& result, int32_t& status);
    int32_t getHttpStatus() const { return m_httpStatus; }
    // Forgets the transfer handle; keeps the pair stored at the first data, else the transfer's
    // result and the HTTP status of its reply (99 without one).
    void endTransfer(int32_t result, int32_t status);

protected:
    // getResult; false (logged) unless the transfer's result is 0 and its status 200.
    bool replyAccepted(const std::shared_ptr<DidaruzuDovodoro::Logger>& logger);

    // The transfer result kept while none is known yet.
    static constexpr int32_t TRANSFER_RESULT_NONE = 90;

    void* m_transferHandle = nullptr;
    int32_t m_transferResult = TRANSFER_RESULT_NONE;
    int32_t m_httpStatus = 99;
};

// Streams into a file beside path (created at the first accepted data), named by
// OSIL::tempPathBeside (".<name>.<pid>.<n>.tmp") so that a start removes it once a kill has ended
// its writer, and puts it in the place of the file at path once the download succeeded
// (FILESYS_replaceFile), so that a cut leaves the old file or the new one, never a torn one. A
// failure deletes the received file and keeps the old one; so does a writer destroyed before its
// download completed, and a check that refuses the received file.
class FileWriter : public Writer {
public:
    FileWriter(const std::wstring& path, std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    // location: the FILESYS_createFile location code of path; 4 takes the path unchanged.
    FileWriter(const std::wstring& path, uint32_t location, std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    ~FileWriter() override;

    size_t write(const void* data, size_t length) override;
    void beginAttempt() override;
    void discard() override;
    bool complete() override;
    uint64_t maxBytes() const override { return m_maxBytes; }
    // Caps the file (default: "ResourceMgrMaxDownloadBytes"; 0 no cap).
    void setMaxBytes(uint64_t bytes) { m_maxBytes = bytes; }
    uint64_t bytesWritten() const { return m_total; }

    // The full path of the received file while it is written (new for each writer).
    const std::wstring& receivingPath() const { return m_partPath; }

    // Judges the received file by its full path (receivingPath, closed; missing when no data
    // arrived) before it takes the final name; false refuses the download and the file at path
    // stays as it was. Without a check an empty body leaves the old file and counts as success.
    using Check = std::function<bool(const std::wstring& receivedPath)>;
    void setCheck(Check check) { m_check = std::move(check); }
    // The check refused the last download.
    bool refused() const { return m_refused; }

private:
    void closeAndDelete();

    void* m_file = reinterpret_cast<void*>(static_cast<intptr_t>(-1)); // FILESYS handle
    uint32_t m_lastWritten = 0;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::wstring m_path;
    std::wstring m_partPath;
    uint32_t m_location = 4;
    uint64_t m_total = 0;
    uint64_t m_maxBytes = 0;
    Check m_check;
    bool m_refused = false;
};

// Receives into one anonymous shared mapping of expected size + 2048 bytes, never reallocated.
// Each attempt starts at offset 0; a refused reply (not 200) empties it; a body too large for it
// fails the transfer and leaves what fitted.
class MemoryMappedFileWriter : public Writer {
public:
    MemoryMappedFileWriter(uint32_t expectedSize, std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    ~MemoryMappedFileWriter() override;
    MemoryMappedFileWriter(const MemoryMappedFileWriter&) = delete;
    MemoryMappedFileWriter& operator=(const MemoryMappedFileWriter&) = delete;

    size_t write(const void* data, size_t length) override;
    void beginAttempt() override;
    uint64_t maxBytes() const override { return m_capacity; }

    const uint8_t* getData() const { return m_view; }
    int32_t getBytesWritten() const { return m_bytesWritten; }
    uint32_t getCapacity() const { return m_capacity; }

protected:
    bool m_sectionCreated = false;
    uint8_t* m_view = nullptr;
    int32_t m_bytesWritten = 0;
    uint32_t m_capacity = 0;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};

// Told on the download thread when an asynchronous request has ended.
class Listener {
public:
    virtual ~Listener() = default;
    virtual void onComplete(bool succeeded) = 0;
};

// One resource URL ("http" or "https" only; no redirects). Settings are read once, at
// construction: "ResourceMgrConnectTimeoutSeconds" (20), "ResourceMgrCommunicationTimeoutSeconds"
// (20), "ResourceMgrLowSpeedLimitBytes" (1), and "HCCaFile" (a private CA file added to the
// system's trusted ones; empty: none).
class HttpResourceMgrRequest {
public:
    HttpResourceMgrRequest(const std::string& url, std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    virtual ~HttpResourceMgrRequest();

    // Downloads on the calling thread; true when the last attempt ended with result 0 and
    // status 200. On false the writer has been told to discard what it holds.
    bool Get(Retry& retry, Writer& writer);

    // Ends a running Get at its next progress report (any thread); later Gets fail at once.
    void cancel() { m_cancelled.store(true); }

protected:
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
    std::string m_url;
    int m_connectTimeout = 20;
    int m_lowSpeedTime = 20;
    int m_lowSpeedLimit = 1;
    std::string m_caFile;
    std::atomic<bool> m_cancelled{false};
};

// Get on the thread "HTTP Resource Mgr", ending with the listener's onComplete there. The caller
// keeps the retry policy, writer and listener alive until onComplete.
class HttpResourceMgrAsyncRequest : public HttpResourceMgrRequest {
public:
    HttpResourceMgrAsyncRequest(const std::string& url, std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    // Cancels a running download and joins its thread.
    ~HttpResourceMgrAsyncRequest() override;

    void start(Retry& retry, Writer& writer, Listener& listener);
    // Cancels and waits for the thread to end (bounded); true when it ended.
    bool stop(uint32_t timeoutMs = 5000);

private:
    uint32_t run();

    Retry* m_retry = nullptr;
    Writer* m_writer = nullptr;
    Listener* m_listener = nullptr;
    std::shared_ptr<DidaruzuDovodoro::OSIL::ThreadedMethod<HttpResourceMgrAsyncRequest>> m_thread;
};

} // namespace Vextrel
