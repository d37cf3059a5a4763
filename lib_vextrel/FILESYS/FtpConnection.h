// An FTP connection of the terminal library: one libcurl handle that keeps its login between
// transfers (explicit TLS when the server offers it, certificates checked), for FILESYS_ftpPutFile
// and the FTP client. Names holding control characters are refused before anything is sent, and
// so is a server on this machine whose socket is not this user's or root's (LoopbackServerCheck.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
    // (RemoteOpenFailed) before anything is sent; append adds to the end of the remote file.
    PutResult put(const std::string& remoteName, bool ascii, const Source& source, uint64_t* sent,
                  bool append = false);

    // The last failure's text (libcurl's error), for log lines; never holds the password.
    std::string lastError() const;

    // What the last operation ended with: libcurl's result (0 success), the server's last reply
    // code, and whether a local write failed for want of space.
    struct Outcome {
        int code = 0;
        long response = 0;
        bool diskFull = false;
        bool ok() const { return code == 0; }
    };
    Outcome lastOutcome() const;

    // Passive (default) or active data connections.
    void setPassive(bool passive);
    // Server-reply and data-idle limits in seconds (at least 1), replacing setTimeouts' reply limit.
    void setTransferTimeouts(long replySeconds, long dataIdleSeconds);

    // Connects and logs in; an open login is kept. Relative names are taken from the login folder,
    // or the one changeDirectory chose, from then on.
    Outcome login();

    // Checks that the folder exists (a name relative to the current one) and makes it current.
    Outcome changeDirectory(const std::string& name);

    // Raw commands taking one name each ("DELE", "MKD", "RMD", "RNFR"...), sent in order after the
    // login; each name is taken from the current folder unless absolute.
    Outcome command(const std::vector<std::pair<std::string, std::string>>& verbsAndNames);
    // The size of a remote file; RemoteFileNotFound (code 78) when there is none.
    Outcome size(const std::string& remoteName, uint64_t* bytes);
    // Takes false to stop the transfer (a failed local write).
    using Sink = std::function<bool(const char* data, std::size_t count)>;
    // Retrieves the remote file into sink; the bytes received into *received.
    Outcome get(const std::string& remoteName, bool ascii, const Sink& sink, uint64_t* received);
    // The names in a remote folder ("" the current one), one per entry.
    Outcome listNames(const std::string& folder, std::vector<std::string>* names);

    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace Vextrel::Filesys
