// An FTP connection of the terminal library: one libcurl handle keeping its login between
// transfers, so FILESYS_ftpPutFile and the FTP client reuse one session.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Vextrel::Filesys {

class FtpConnection {
public:
    // host (name or address), port (21 by default), user and password kept for the session.
    FtpConnection(std::string host, uint16_t port, std::string user, std::string password);
    ~FtpConnection();
    FtpConnection(const FtpConnection&) = delete;
    FtpConnection& operator=(const FtpConnection&) = delete;

    // Connect and response time-outs in seconds (default 30).
    void setTimeouts(long connectSeconds, long responseSeconds);

    // An upload of one remote file (a path below the login folder, '/' separated): open, write in
    // blocks, close. The remote file is complete only when close answers true.
    class Upload;
    // Null when the name is refused (control characters) or the transfer cannot start.
    std::unique_ptr<Upload> openUpload(const std::string& remoteName, bool ascii);

    // The last failure's text (curl's error and the server's last reply), for log lines.
    std::string lastError() const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

class FtpConnection::Upload {
public:
    explicit Upload(FtpConnection::State& state);
    ~Upload(); // aborts an upload that was not closed
    // Hands one block to the transfer; false when the transfer failed.
    bool write(const void* data, std::size_t count);
    // Ends the file; true when the server took it.
    bool close();
    // Ends the transfer without completing it.
    void abort();

    struct Worker;

private:
    std::unique_ptr<Worker> m_worker;
};

} // namespace Vextrel::Filesys
