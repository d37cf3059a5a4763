// FTP uploads through one persistent libcurl handle, and FILESYS_ftpPutFile over it.
#include "lib_vextrel/FILESYS/FtpConnection.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/IntervalGate.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "lib_vextrel/FILESYS/FILESYS.h"
#include "lib_vextrel/FILESYS/LoopbackServerCheck.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace Vextrel::Filesys {

// Everything a connection remembers between calls. The public methods hold lock for their whole
// run, transfers included, so calls from several threads wait for each other, and so does a change
// of settings. The mutex is not recursive: a source or sink that runs during a transfer must not
// call the same connection.
struct FtpConnection::State {
    std::string host;
    uint16_t port = 21;
    std::string user;
    std::string password;
    long connectSeconds = 30;
    long responseSeconds = 30;
    long dataIdleSeconds = 0; // 0: no idle limit
    bool passive = true;
    // Set by the first operation that succeeds, whichever it is; login returns at once from then
    // on.
    bool loggedIn = false;
    // Base for relative remote names. It stays empty until the server has reported its login
    // folder or changeDirectory has succeeded, and until then names go out as given, relative to
    // the login folder.
    std::string directory;
    mutable std::mutex lock;
    // Created by the first operation and kept until the destructor, because the open connection
    // lives in it.
    CURL* easy = nullptr;
    std::string lastError;
    Outcome outcome;
};

namespace {

// Notes how far an upload got. libcurl returns one error code, and put uses these marks to tell
// which stage failed.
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
    // The source returns the number of bytes it stored, 0 at the end and a negative number on
    // failure. The sign is tested before the cast to size_t, which would turn -1 into an enormous
    // count.
    const std::ptrdiff_t count = (*transfer->source)(buffer, size * items);
    if (count < 0) {
        transfer->sourceFailed = true;
        return CURL_READFUNC_ABORT;
    }
    if (count == 0)
        transfer->finished = true;
    // Counts bytes handed to libcurl, which can be more than the server has received when a
    // transfer breaks off.
    transfer->sent += static_cast<uint64_t>(count);
    return static_cast<size_t>(count);
}

// Target of a download: text when it is set, otherwise sink, so one of the two must be there
// before the transfer starts.
struct Download {
    const FtpConnection::Sink* sink = nullptr;
    std::string* text = nullptr;
    uint64_t received = 0;
    bool sinkFailed = false;
};

// What a metadata query would print (size, dates) goes nowhere.
size_t discardCallback(char*, size_t size, size_t items, void*) {
    // Reports the block as fully taken; libcurl treats any other count as a write error and stops.
    return size * items;
}

size_t writeCallback(char* data, size_t size, size_t items, void* context) {
    auto* download = static_cast<Download*>(context);
    const size_t count = size * items;
    if (download->text != nullptr) {
        download->text->append(data, count);
    } else if (!(*download->sink)(data, count)) {
        // The refused block is not added to received, which thus counts the bytes the sink
        // accepted. Returning 0 makes libcurl end the transfer.
        download->sinkFailed = true;
        return 0;
    }
    download->received += count;
    return count;
}

// Ends a transfer that moved no byte for the idle limit (libcurl's own low-speed check averages
// over several seconds, so a stall after a burst would go unnoticed that long).
struct IdleWatch {
    std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();
    // No real count is negative, so the first callback always sees a change and starts the clock.
    curl_off_t lastCount = -1;
    std::chrono::milliseconds limit{0};
    bool expired = false;
};

// libcurl calls this again and again, also while nothing moves. Bytes in both directions are added
// up, so one check serves uploads and downloads. With a limit of 10 seconds, a transfer whose
// total stays at 8192 is stopped by the first call that comes 10 seconds or more after the last
// change.
int progressCallback(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* watch = static_cast<IdleWatch*>(context);
    const auto now = std::chrono::steady_clock::now();
    if (downloaded + uploaded != watch->lastCount) {
        watch->lastCount = downloaded + uploaded;
        watch->lastMove = now;
        return 0;
    }
    if (now - watch->lastMove >= watch->limit) {
        watch->expired = true;
        // A nonzero result makes libcurl abort with its callback error; perform sees expired and
        // reports a timeout instead.
        return 1;
    }
    return 0;
}

bool hasControlCharacters(const std::string& name) {
    // The unsigned type matters: as signed values, the bytes of UTF-8 letters would be negative,
    // fall below 0x20 and be refused. Control characters have to stay out because a line break
    // ends an FTP command.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// Each component of the remote path URL-encoded (an absolute path starts with "%2F"); false for
// control characters or an empty name.
bool remotePath(CURL* easy, const std::string& name, std::string& path) {
    if (name.empty() || hasControlCharacters(name))
        return false;
    path.clear();
    size_t start = 0;
    // In an FTP URL the first slash only separates the host from the path, so an absolute path
    // needs its own slash encoded. "/pub/a b" becomes "%2Fpub/a%20b".
    if (name[0] == '/') {
        path = "%2F";
        start = 1;
    }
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

// Refused servers on this machine, for every FTP connection: a login retried against one is told
// once a minute.
DidaruzuDovodoro::OSIL::GatedLine& refusedServers() {
    static DidaruzuDovodoro::OSIL::GatedLine line("refused FTP connections", 60000);
    return line;
}

// Applies a remote name to the current folder: "/pub" and "a" give "/pub/a", "/" and "a" give
// "/a", and an absolute name replaces the folder. An empty name means the folder itself.
std::string joinRemote(const std::string& folder, const std::string& name) {
    if (name.empty())
        return folder;
    if (name[0] == '/' || folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace

// Just stores the login data; the server is first contacted by the first operation.
FtpConnection::FtpConnection(std::string host, uint16_t port, std::string user, std::string password)
    : m_state(std::make_unique<State>()) {
    m_state->host = std::move(host);
    m_state->port = port;
    m_state->user = std::move(user);
    m_state->password = std::move(password);
}

// Takes no lock, so no other call may still be running. The cleanup also closes the connection
// that the handle kept open.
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

// Besides the reply and connect limits, this switches on the idle check, which setTimeouts leaves
// alone. Values below 1 are raised to 1: an idle limit of 0 would turn the check off, and libcurl
// takes a connect limit of 0 as its own default.
void FtpConnection::setTransferTimeouts(long replySeconds, long dataIdleSeconds) {
    std::lock_guard guard(m_state->lock);
    m_state->responseSeconds = std::max(1L, replySeconds);
    m_state->connectSeconds = std::max(1L, replySeconds);
    m_state->dataIdleSeconds = std::max(1L, dataIdleSeconds);
}

// Takes effect with the next operation, as perform sets its options anew each time.
void FtpConnection::setPassive(bool passive) {
    std::lock_guard guard(m_state->lock);
    m_state->passive = passive;
}

std::string FtpConnection::lastError() const {
    std::lock_guard guard(m_state->lock);
    return m_state->lastError;
}

FtpConnection::Outcome FtpConnection::lastOutcome() const {
    std::lock_guard guard(m_state->lock);
    return m_state->outcome;
}

// Runs one libcurl operation on path (resolved; "" the login folder) under the caller's lock:
// prepare sets its own options after the common ones. The connection and its login stay in the
// handle's cache across the resets.
static FtpConnection::Outcome perform(FtpConnection::State& state, const std::string& path, bool folder,
                                      const std::function<void(CURL*)>& prepare) {
    FtpConnection::Outcome outcome;
    if (state.easy == nullptr)
        state.easy = curl_easy_init();
    CURL* easy = state.easy;
    if (easy == nullptr) {
        state.lastError = "no libcurl handle";
        outcome.code = CURLE_FAILED_INIT;
        state.outcome = outcome;
        return outcome;
    }
    std::string escaped;
    // The login folder and the root skip the encoding: remotePath refuses an empty name, and "/"
    // gets its fixed form below.
    if (!path.empty() && path != "/" && !remotePath(easy, path, escaped)) {
        state.lastError = "remote name refused";
        outcome.code = CURLE_URL_MALFORMAT;
        state.outcome = outcome;
        return outcome;
    }
    if (path == "/")
        escaped = "%2F";
    // A slash at the end tells libcurl that the URL names a folder, not a file.
    if (folder && !escaped.empty() && escaped.back() != '/')
        escaped += '/';
    const bool literalAddress = state.host.find(':') != std::string::npos;
    const std::string url = "ftp://" + (literalAddress ? "[" + state.host + "]" : state.host) + ":" +
                            std::to_string(state.port) + "/" + escaped;
    char error[CURL_ERROR_SIZE] = {};
    // Comes before the options, as it clears them all. Without it, settings of the previous
    // operation such as an upload or a command list would still apply to this one.
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp,ftps");
    curl_easy_setopt(easy, CURLOPT_USERNAME, state.user.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, state.password.c_str());
    curl_easy_setopt(easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, state.connectSeconds);
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, state.responseSeconds);
    // Lives on the stack and is known to the handle by address. That holds because the transfer
    // ends within this function and the next one starts with a reset.
    IdleWatch watch;
    if (state.dataIdleSeconds > 0) {
        watch.limit = std::chrono::seconds(state.dataIdleSeconds);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &progressCallback);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &watch);
    }
    // The "-" selects active mode, with libcurl choosing the local address for the server to
    // connect to.
    if (!state.passive)
        curl_easy_setopt(easy, CURLOPT_FTPPORT, "-");
    // The login goes out in the clear unless the server offers TLS: a server on this machine is
    // spoken to only when its socket is this user's or root's.
    Vextrel::LoopbackServerCheck serverCheck(
        "FTP", refusedServers(), [](const std::string& line) { FLDBUG_printfA("{}", line); },
        static_cast<uint32_t>(std::max(1L, state.connectSeconds)) * 1000u);
    serverCheck.install(easy);
    // Keeps libcurl from using signals for its timeouts, which would not suit a process with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discardCallback);
    // Runs after the common options so that it can replace them: get and listNames put their own
    // write function in place of the discarding one.
    prepare(easy);
    outcome.code = curl_easy_perform(easy);
    // serverCheck ends with this function while the handle lives on, so the check is taken off the
    // handle here.
    Vextrel::LoopbackServerCheck::remove(easy);
    if (watch.expired)
        outcome.code = CURLE_OPERATION_TIMEDOUT;
    // The handle outlives the local error buffer, so it must not keep the pointer. The text itself
    // is still read below.
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &outcome.response);
    if (outcome.code == CURLE_OK) {
        state.loggedIn = true;
        // The folder reported at login is taken once, while no folder is known; later operations
        // must not undo changeDirectory. The text belongs to libcurl and is copied.
        if (state.directory.empty()) {
            const char* entry = nullptr;
            if (curl_easy_getinfo(easy, CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry != nullptr &&
                entry[0] == '/')
                state.directory = entry;
        }
    } else {
        // libcurl does not fill the buffer for every error, so its general text for the code is
        // the fallback.
        state.lastError = error[0] != 0 ? error : curl_easy_strerror(static_cast<CURLcode>(outcome.code));
    }
    state.outcome = outcome;
    return outcome;
}

// Asks for the login folder without a listing, which is enough to connect and log in. After an
// earlier success it returns a default outcome without contacting the server.
FtpConnection::Outcome FtpConnection::login() {
    std::lock_guard guard(m_state->lock);
    if (m_state->loggedIn)
        return Outcome{};
    return perform(*m_state, "", true, [](CURL* easy) { curl_easy_setopt(easy, CURLOPT_NOBODY, 1L); });
}

FtpConnection::Outcome FtpConnection::changeDirectory(const std::string& name) {
    std::lock_guard guard(m_state->lock);
    if (name.empty() || hasControlCharacters(name)) {
        m_state->lastError = "remote name refused";
        m_state->outcome = Outcome{CURLE_URL_MALFORMAT, 0, false};
        return m_state->outcome;
    }
    const std::string target = joinRemote(m_state->directory, name);
    // The folder URL makes libcurl change into it: a missing folder fails there.
    const Outcome outcome =
        perform(*m_state, target, true, [](CURL* easy) { curl_easy_setopt(easy, CURLOPT_NOBODY, 1L); });
    // The folder changes after the server has accepted it. With "/home/u" as the current one, "in"
    // leads to "/home/u/in"; after a failure it is still "/home/u".
    if (outcome.ok())
        m_state->directory = target;
    return outcome;
}

// Sends raw FTP commands, each a verb and a remote name. In "/home/u", "DELE" and "a.vq" become
// "DELE /home/u/a.vq". The names are not URL-encoded, since they go out as command text and not as
// part of the URL.
FtpConnection::Outcome FtpConnection::command(const std::vector<std::pair<std::string, std::string>>& lines) {
    std::lock_guard guard(m_state->lock);
    // The login has to come first, because the names below are joined to the folder that it
    // reports.
    if (!m_state->loggedIn) {
        const Outcome first =
            perform(*m_state, "", true, [](CURL* easy) { curl_easy_setopt(easy, CURLOPT_NOBODY, 1L); });
        if (!first.ok())
            return first;
    }
    curl_slist* quote = nullptr;
    for (const auto& [verb, name] : lines) {
        // The whole list is checked before anything is sent, so one refused name means that none
        // of these commands runs. The list built so far is freed on this way out.
        if (name.empty() || hasControlCharacters(name) || hasControlCharacters(verb)) {
            curl_slist_free_all(quote);
            m_state->lastError = "remote name refused";
            m_state->outcome = Outcome{CURLE_URL_MALFORMAT, 0, false};
            return m_state->outcome;
        }
        quote = curl_slist_append(quote, (verb + " " + joinRemote(m_state->directory, name)).c_str());
    }
    // libcurl sends the list in order before the folder request and stops at the first command the
    // server rejects. It uses the list without copying it, so the list is freed after perform.
    const Outcome outcome = perform(*m_state, "", true, [quote](CURL* easy) {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(easy, CURLOPT_QUOTE, quote);
    });
    curl_slist_free_all(quote);
    return outcome;
}

// bytes must not be null, and it is 0 after each failure. Binary mode is set because the size in
// text mode may differ from the stored bytes.
FtpConnection::Outcome FtpConnection::size(const std::string& remoteName, uint64_t* bytes) {
    std::lock_guard guard(m_state->lock);
    *bytes = 0;
    const Outcome outcome =
        perform(*m_state, joinRemote(m_state->directory, remoteName), false, [](CURL* easy) {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
            curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, 0L);
        });
    if (outcome.ok()) {
        curl_off_t length = -1;
        curl_easy_getinfo(m_state->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // An operation can succeed without the server giving a size. That is reported as a missing
        // file, so a success always comes with a real length.
        if (length < 0) {
            m_state->lastError = "no size reported";
            m_state->outcome = Outcome{CURLE_REMOTE_FILE_NOT_FOUND, outcome.response, false};
            return m_state->outcome;
        }
        *bytes = static_cast<uint64_t>(length);
    }
    return outcome;
}

// Hands the file to sink block by block while the lock is held. received is filled after a failure
// too, so the caller can see how much arrived.
FtpConnection::Outcome FtpConnection::get(const std::string& remoteName, bool ascii, const Sink& sink,
                                          uint64_t* received) {
    std::lock_guard guard(m_state->lock);
    Download download;
    download.sink = &sink;
    Outcome outcome = perform(*m_state, joinRemote(m_state->directory, remoteName), false, [&](CURL* easy) {
        curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, ascii ? 1L : 0L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeCallback);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &download);
    });
    if (received != nullptr)
        *received = download.received;
    // A refusing sink decides the reported code, whatever perform returned, and the stored outcome
    // is updated to match.
    if (download.sinkFailed) {
        outcome.code = CURLE_WRITE_ERROR;
        m_state->outcome = outcome;
    }
    return outcome;
}

FtpConnection::Outcome FtpConnection::listNames(const std::string& folder, std::vector<std::string>* names) {
    std::lock_guard guard(m_state->lock);
    std::string text;
    Download download;
    download.text = &text;
    const std::string path = joinRemote(m_state->directory, folder);
    const Outcome outcome = perform(*m_state, path.empty() ? "" : path, true, [&](CURL* easy) {
        curl_easy_setopt(easy, CURLOPT_DIRLISTONLY, 1L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &writeCallback);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &download);
    });
    // The old contents go even when the listing failed; names then holds what arrived before the
    // failure. Lines may end with or without a carriage return: "a\r\nb\n" gives "a" and "b", and
    // empty lines are dropped.
    names->clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            names->push_back(line);
        start = end + 1;
    }
    return outcome;
}

// Uploads what source delivers and sorts a failure by stage. append adds to the remote file
// instead of replacing it. A refused name returns before the server is contacted.
FtpConnection::PutResult FtpConnection::put(const std::string& remoteName, bool ascii, const Source& source,
                                            uint64_t* sent, bool append) {
    std::lock_guard guard(m_state->lock);
    if (sent != nullptr)
        *sent = 0;
    if (remoteName.empty() || hasControlCharacters(remoteName)) {
        m_state->lastError = "remote name refused";
        m_state->outcome = Outcome{CURLE_URL_MALFORMAT, 0, false};
        return PutResult::RemoteOpenFailed;
    }
    Transfer transfer;
    transfer.source = &source;
    const Outcome outcome =
        perform(*m_state, joinRemote(m_state->directory, remoteName), false, [&](CURL* easy) {
            curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(easy, CURLOPT_APPEND, append ? 1L : 0L);
            curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, ascii ? 1L : 0L);
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, &readCallback);
            curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
        });
    if (sent != nullptr)
        *sent = transfer.sent;
    if (outcome.ok())
        return PutResult::Sent;
    if (outcome.code == CURLE_FAILED_INIT)
        return PutResult::RemoteOpenFailed;
    if (transfer.sourceFailed)
        return PutResult::SourceFailed;
    // If source was never asked for data, the server did not accept the upload.
    if (!transfer.started)
        return PutResult::RemoteOpenFailed;
    // Once source has reported its end, what fails is the completion of the transfer; before that
    // it is the sending of data. A connection lost after 8192 bytes of a longer file gives
    // WriteFailed.
    return transfer.finished ? PutResult::CloseFailed : PutResult::WriteFailed;
}

} // namespace Vextrel::Filesys

// Uploads a local file from a location over an existing connection and logs the reason for a
// failure. The unnamed pointer has no effect, and a transferFlags value of 1 selects text mode,
// any other value binary.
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
    // The local file is opened before the server is contacted, so a missing one leaves the remote
    // side untouched.
    HANDLE file = localName != nullptr ? FILESYS_openFile(localName, GENERIC_READ, OPEN_EXISTING,
                                                          FILE_ATTRIBUTE_NORMAL, location)
                                       : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE) {
        FLDBUG_printfA("FTP:  PUT Unable to open local file <{}>", local);
        return false;
    }
    // Used for the abort message below and nothing else, so a failed query does not stop the
    // upload.
    uint64_t size = 0;
    FILESYS_getHandleSize(file, &size);
    // Adapts FILESYS_read to the source contract: at most 4096 bytes a call, a count of 0 at the
    // end of the file and -1 on failure.
    const FtpConnection::Source source = [file](char* buffer, size_t capacity) -> std::ptrdiff_t {
        uint32_t count = 0;
        const uint32_t block = static_cast<uint32_t>(std::min<size_t>(capacity, 4096));
        if (!FILESYS_read(file, buffer, block, &count))
            return -1;
        return static_cast<std::ptrdiff_t>(count);
    };
    uint64_t sent = 0;
    const FtpConnection::PutResult result = connection->put(remote, transferFlags == 1, source, &sent);
    // Closed before the result is looked at, so that each of the ways out below leaves no open
    // handle.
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
    // Reached after a read or write failure, where the transfer stopped midway and the byte counts
    // mean something; the other results have returned already.
    FLDBUG_printfA("FTP:  PUT Xfr aborted after {} of {}", sent, size);
    return false;
}
