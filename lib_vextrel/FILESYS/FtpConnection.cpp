// FTP uploads through one persistent libcurl handle, and FILESYS_ftpPutFile over it.
#include "lib_vextrel/FILESYS/FtpConnection.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace Vextrel::Filesys {

struct FtpConnection::State {
    std::string host;
    uint16_t port = 21;
    std::string user;
    std::string password;
    long connectSeconds = 30;
    long responseSeconds = 30;
    std::mutex lock;
    CURL* easy = nullptr;
    std::string lastError;
};

namespace {

struct Transfer {
    const FtpConnection::Source* source = nullptr;
    uint64_t sent = 0;
    bool started = false;
    bool sourceFailed = false;
    bool finished = false;
};

size_t readCallback(char* buffer, size_t size, size_t items, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    transfer->started = true;
    const std::ptrdiff_t count = (*transfer->source)(buffer, size * items);
    if (count < 0) {
        transfer->sourceFailed = true;
        return CURL_READFUNC_ABORT;
    }
    if (count == 0)
        transfer->finished = true;
    transfer->sent += static_cast<uint64_t>(count);
    return static_cast<size_t>(count);
}

// Each component of the remote path URL-encoded; false for control characters or an empty name.
bool remotePath(CURL* easy, const std::string& name, std::string& path) {
    if (name.empty())
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F)
            return false;
    path.clear();
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        char* escaped = curl_easy_escape(easy, name.data() + start, static_cast<int>(end - start));
        if (escaped == nullptr)
            return false;
        path += escaped;
        curl_free(escaped);
        if (end < name.size())
            path += '/';
        start = end + 1;
    }
    return true;
}

} // namespace

FtpConnection::FtpConnection(std::string host, uint16_t port, std::string user, std::string password)
    : m_state(std::make_unique<State>()) {
    m_state->host = std::move(host);
    m_state->port = port;
    m_state->user = std::move(user);
    m_state->password = std::move(password);
}

FtpConnection::~FtpConnection() {
    if (m_state->easy != nullptr)
        curl_easy_cleanup(m_state->easy);
    // The password does not outlive the session.
    std::fill(m_state->password.begin(), m_state->password.end(), '\0');
}

void FtpConnection::setTimeouts(long connectSeconds, long responseSeconds) {
    std::lock_guard guard(m_state->lock);
    m_state->connectSeconds = connectSeconds;
    m_state->responseSeconds = responseSeconds;
}

std::string FtpConnection::lastError() const {
    std::lock_guard guard(m_state->lock);
    return m_state->lastError;
}

FtpConnection::PutResult FtpConnection::put(const std::string& remoteName, bool ascii, const Source& source,
                                            uint64_t* sent) {
    std::lock_guard guard(m_state->lock);
    if (sent != nullptr)
        *sent = 0;
    if (m_state->easy == nullptr)
        m_state->easy = curl_easy_init();
    CURL* easy = m_state->easy;
    if (easy == nullptr) {
        m_state->lastError = "no libcurl handle";
        return PutResult::RemoteOpenFailed;
    }
    std::string path;
    if (!remotePath(easy, remoteName, path)) {
        m_state->lastError = "remote name refused";
        return PutResult::RemoteOpenFailed;
    }
    const bool literalAddress = m_state->host.find(':') != std::string::npos;
    const std::string url = "ftp://" + (literalAddress ? "[" + m_state->host + "]" : m_state->host) + ":" +
                            std::to_string(m_state->port) + "/" + path;
    Transfer transfer;
    transfer.source = &source;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_reset(easy); // the connection and its login stay in the handle's cache
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp,ftps");
    curl_easy_setopt(easy, CURLOPT_USERNAME, m_state->user.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, m_state->password.c_str());
    curl_easy_setopt(easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, ascii ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &readCallback);
    curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, m_state->connectSeconds);
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, m_state->responseSeconds);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
    const CURLcode code = curl_easy_perform(easy);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    if (sent != nullptr)
        *sent = transfer.sent;
    if (code == CURLE_OK)
        return PutResult::Sent;
    m_state->lastError = error[0] != 0 ? error : curl_easy_strerror(code);
    if (transfer.sourceFailed)
        return PutResult::SourceFailed;
    if (!transfer.started)
        return PutResult::RemoteOpenFailed;
    return transfer.finished ? PutResult::CloseFailed : PutResult::WriteFailed;
}

} // namespace Vextrel::Filesys

bool FILESYS_ftpPutFile(Vextrel::Filesys::FtpConnection* connection, const wchar_t* localName,
                        const wchar_t* remoteName, const void*, uint32_t transferFlags, uint32_t location) {
    using Vextrel::Filesys::FtpConnection;
    const std::string remote =
        remoteName != nullptr ? DidaruzuDovodoro::OSIL::narrow(remoteName) : std::string();
    const std::string local =
        localName != nullptr ? DidaruzuDovodoro::OSIL::narrow(localName) : std::string();
    if (connection == nullptr || remoteName == nullptr) {
        FLDBUG_printfA("FTP:  PUT Unable to open remote file <{}>", remote);
        return false;
    }
    HANDLE file = localName != nullptr ? FILESYS_openFile(localName, GENERIC_READ, OPEN_EXISTING,
                                                          FILE_ATTRIBUTE_NORMAL, location)
                                       : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) {
        FLDBUG_printfA("FTP:  PUT Unable to open local file <{}>", local);
        return false;
    }
    uint64_t size = 0;
    FILESYS_getHandleSize(file, &size);
    const FtpConnection::Source source = [file](char* buffer, size_t capacity) -> std::ptrdiff_t {
        uint32_t count = 0;
        const uint32_t block = static_cast<uint32_t>(std::min<size_t>(capacity, 4096));
        if (!FILESYS_read(file, buffer, block, &count))
            return -1;
        return static_cast<std::ptrdiff_t>(count);
    };
    uint64_t sent = 0;
    const FtpConnection::PutResult result = connection->put(remote, transferFlags == 1, source, &sent);
    FILESYS_close(file);
    switch (result) {
    case FtpConnection::PutResult::Sent:
        return true;
    case FtpConnection::PutResult::RemoteOpenFailed:
        FLDBUG_printfA("FTP:  PUT Unable to open remote file <{}>", remote);
        return false;
    case FtpConnection::PutResult::SourceFailed:
        FLDBUG_printfA("FTP: PUT Failure reading from local file");
        break;
    case FtpConnection::PutResult::WriteFailed:
        FLDBUG_printfA("FTP: PUT Failure writing to remote file");
        break;
    case FtpConnection::PutResult::CloseFailed:
        FLDBUG_printfA("FTP:  PUT Failure closing remote file");
        return false;
    }
    FLDBUG_printfA("FTP:  PUT Xfr aborted after {} of {}", sent, size);
    return false;
}
