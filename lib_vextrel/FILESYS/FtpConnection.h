// An FTP connection of the terminal library: one libcurl handle that keeps its login between
// transfers (explicit TLS when the server offers it, certificates checked), for FILESYS_ftpPutFile
// and the FTP client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Vextrel::Filesys {

class FtpConnection {
public:
    // host (name or address), port, user and password kept for the session.
    FtpConnection(std::string host, uint16_t port, std::string user, std::string password);
    ~FtpConnection();
    FtpConnection(const FtpConnection&) = delete;
    FtpConnection& operator=(const FtpConnection&) = delete;

    // Connect and server-response time-outs in seconds (30 by default).
    void setTimeouts(long connectSeconds, long responseSeconds);

    // Fills buffer with up to capacity bytes: the count, 0 at the end, -1 on a read failure.
    using Source = std::function<std::ptrdiff_t(char* buffer, std::size_t capacity)>;

    enum class PutResult { Sent, RemoteOpenFailed, SourceFailed, WriteFailed, CloseFailed };
    // Stores the bytes of source as remoteName (a path below the login folder, '/' separated);
    // the bytes handed over so far into *sent. A name holding control characters is refused
    // (RemoteOpenFailed) before anything is sent.
    PutResult put(const std::string& remoteName, bool ascii, const Source& source, uint64_t* sent);

    // The last failure's text (libcurl's error), for log lines; never holds the password.
    std::string lastError() const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace Vextrel::Filesys
