// The UI driver socket: a Unix stream socket, owner only, taking one JSON request per line and
// answering one JSON object per line; built-in commands reach the windows through driver::.
#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/IntervalGate.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerAdmission.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "Platform/Windowing/Desktop.h"

#include <json/reader.h>
#include <json/writer.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace DidaruzuDovodoro::Platform::Windowing {

namespace {

// Bounds the unfinished input kept for one client. answerLines compares it with what is buffered
// after the complete lines are taken out, and receive adds at most 4096 bytes before that
// comparison is made again.
constexpr std::size_t MAX_LINE = 64 * 1024;
constexpr std::size_t MAX_CLIENTS = 16;

// Reads errno at the moment of the call, so it belongs directly after the failing system call,
// before cleanup that could set errno again.
std::string errnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// A fault in the request itself. dispatch sends its text back as the error and logs nothing,
// whereas other exceptions are logged and answered with a "the command failed" text.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Json::Value okAnswer() {
    Json::Value answer(Json::objectValue);
    answer["ok"] = true;
    return answer;
}

Json::Value failure(const std::string& error) {
    Json::Value answer(Json::objectValue);
    answer["ok"] = false;
    answer["error"] = error;
    return answer;
}

// A missing field reads as JSON null, so absent and wrongly typed fields give the same error.
// isIntegral goes by value: 5.0 is accepted, 5.5 is not.
std::int64_t intField(const Json::Value& request, const char* name) {
    const Json::Value& v = request[name];
    if (!v.isIntegral())
        throw CommandError(std::string("\"") + name + "\" must be an integer");
    return v.asInt64();
}

// The fallback covers an absent field only; a field that is present with the wrong type, null
// included, still throws.
std::int64_t optionalInt(const Json::Value& request, const char* name, std::int64_t fallback) {
    return request.isMember(name) ? intField(request, name) : fallback;
}

std::string stringField(const Json::Value& request, const char* name) {
    const Json::Value& v = request[name];
    if (!v.isString())
        throw CommandError(std::string("\"") + name + "\" must be a string");
    return v.asString();
}

// An absent field and an explicit 0 both give 0, which the callers take as "no window named". The
// range is checked before the cast because HWND has 32 bits: 0x100000001 would otherwise turn into
// window 1.
HWND handleField(const Json::Value& request, const char* name) {
    const std::int64_t value = optionalInt(request, name, 0);
    if (value < 0 || value > 0xFFFFFFFFll)
        throw CommandError(std::string("\"") + name + "\" is not a window handle");
    return static_cast<HWND>(value);
}

// The window a request names by "id" or "text" (under "parent" when given, else under every
// top-level window, the top-level windows themselves included).
HWND findTarget(const Json::Value& request) {
    // A given parent is only searched beneath: the root itself is compared just when parent is 0.
    // "id" wins when a request carries both "id" and "text", and "class" counts only together with
    // "text". The result is 0 when nothing matches; a request with neither field throws.
    const HWND parent = handleField(request, "parent");
    std::vector<HWND> roots;
    if (parent != 0)
        roots.push_back(parent);
    else
        roots = topLevelWindows();
    if (request.isMember("id")) {
        const std::int64_t wanted = intField(request, "id");
        // Many controls share the ids 0 and -1: they name no one control.
        if (wanted <= 0 || wanted > 0xFFFF)
            throw CommandError("\"id\" must be a control id from 1 to 65535");
        const auto id = static_cast<std::int32_t>(wanted);
        for (HWND root : roots) {
            if (parent == 0 && getDlgCtrlId(root) == id)
                return root;
            if (HWND found = driver::find(root, id))
                return found;
        }
        return 0;
    }
    if (request.isMember("text")) {
        const std::wstring text = OSIL::widen(stringField(request, "text"));
        const std::wstring className =
            request.isMember("class") ? OSIL::widen(stringField(request, "class")) : std::wstring();
        for (HWND root : roots) {
            // An empty className means the class is not compared, so the first top-level window
            // with exactly this text is taken.
            if (parent == 0 && getWindowText(root) == text &&
                (className.empty() || getClassName(root) == className))
                return root;
            if (HWND found = driver::findByText(root, text, className))
                return found;
        }
        return 0;
    }
    throw CommandError("give \"id\" or \"text\"");
}

// The top-level window a request names by "window", else the first one.
HWND topLevelTarget(const Json::Value& request) {
    // The handle is passed on without checking that the window exists; a stale one shows up as a
    // failure of the call that uses it.
    if (HWND window = handleField(request, "window"))
        return window;
    const auto windows = topLevelWindows();
    if (windows.empty())
        throw CommandError("there is no window");
    return windows.front();
}

// Runs on the server's thread and tells dispatch through `known` whether the name was a built-in
// one. `known` starts as true so that the early failure returns count as answers; only the last
// else clears it, and the answer is then ignored by dispatch. Malformed fields leave by exception,
// while refusals of a well-formed request are returned as failure objects.
Json::Value builtIn(const std::string& name, const Json::Value& request, bool& known) {
    known = true;
    Json::Value answer = okAnswer();
    if (name == "dump") {
        answer["tree"] = driver::dumpTree(handleField(request, "window"));
    } else if (name == "find") {
        const HWND hwnd = findTarget(request);
        if (hwnd == 0)
            return failure("no such window");
        answer["hwnd"] = hwnd;
    } else if (name == "click") {
        const HWND hwnd = findTarget(request);
        if (hwnd == 0)
            return failure("no such window");
        if (!driver::click(hwnd))
            return failure("the window cannot be clicked");
        answer["hwnd"] = hwnd;
    } else if (name == "key") {
        const std::int64_t vk = intField(request, "vk");
        if (vk <= 0 || vk > 0xFE)
            return failure("\"vk\" is not a virtual key");
        const bool repeat = request.get("repeat", false).asBool();
        if (!driver::key(static_cast<WPARAM>(vk), repeat))
            return failure("the key reached no window");
    } else if (name == "menu") {
        const auto id = intField(request, "id");
        if (id <= 0)
            return failure("\"id\" is not a menu command");
        // Without "window" the top-level windows are tried in order and the first that accepts the
        // command ends the search, so one request triggers the command in at most one window.
        std::vector<HWND> windows;
        if (HWND window = handleField(request, "window"))
            windows.push_back(window);
        else
            windows = topLevelWindows();
        for (HWND window : windows)
            if (driver::menuCommand(window, static_cast<std::uintptr_t>(id)))
                return answer;
        return failure("no menu has that command");
    } else if (name == "resize") {
        const auto w = intField(request, "w");
        const auto h = intField(request, "h");
        // 32767 is the largest signed 16-bit value; WM_SIZE carries width and height in 16 bits
        // each (makeLParam), so sizes up to it fit without loss. Zero is allowed.
        if (w < 0 || h < 0 || w > 32767 || h > 32767)
            return failure("the size is out of range");
        if (!driver::resize(topLevelTarget(request), static_cast<std::int32_t>(w),
                            static_cast<std::int32_t>(h)))
            return failure("the window cannot be resized");
    } else if (name == "answer") {
        const auto value = static_cast<int>(intField(request, "value"));
        // With "queue" the value is handed over without asking whether a box is open, so a client
        // can send it before the action that opens one. Without it, the request fails unless a box
        // takes the answer now.
        if (request.get("queue", false).asBool())
            driver::queueMessageBoxAnswer(value);
        else if (!driver::answerMessageBox(value))
            return failure("no message box is open");
    } else if (name == "popup") {
        const auto choice = intField(request, "choice");
        // Zero passes here, unlike for "menu": trackPopupMenu reports 0 for a dismissed menu.
        if (choice < 0)
            return failure("\"choice\" is not a menu command");
        if (request.get("queue", false).asBool())
            driver::queuePopupMenuChoice(static_cast<std::uintptr_t>(choice));
        else if (!driver::choosePopupMenuItem(static_cast<std::uintptr_t>(choice)))
            return failure("no pop-up menu is open");
    } else if (name == "screenshot") {
        const std::string file = stringField(request, "file");
        if (file.empty())
            return failure("\"file\" is empty");
        if (!driver::screenshot(topLevelTarget(request), file))
            return failure("no screenshot (the backend has no screen, or the file cannot be written)");
    } else {
        known = false;
    }
    return answer;
}

// Empty indentation makes jsoncpp write the value without line breaks, and a line break inside a
// string is escaped. The newline added here is therefore the only one, which is what lets a client
// split answers by line.
std::string toLine(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    std::string text = Json::writeString(builder, value);
    text.push_back('\n');
    return text;
}

// The answer when even an error answer could not be made.
constexpr const char* UNANSWERABLE = "{\"error\":\"the request could not be handled\",\"ok\":false}\n";

using Clock = std::chrono::steady_clock;

// One connection's state, touched only by the server's thread. The descriptor is a plain int:
// erasing a Client does not close it, so each removal closes it explicitly. Whether `output` is
// empty selects the phase: empty means reading requests, non-empty means an answer is still being
// sent and no further request is read.
struct Client {
    int fd = -1;
    std::string input;
    bool discarding = false; // the rest of an overlong line
    std::string output;      // an answer not yet taken by the client
    std::size_t outputSent = 0;
    Clock::time_point sendDeadline{};
    Clock::time_point lastRequest{}; // accepted, or its last answer taken
};

int pollTimeout(Clock::time_point now, Clock::time_point due) {
    if (due <= now)
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
    return static_cast<int>(std::min<std::int64_t>(ms, 60000));
}

} // namespace

// The server behind UiDriverServer. One thread runs run(), which polls the stop pipe, the
// listening socket and the clients; a client's bytes go through receive, answerLines and dispatch,
// and the answer leaves through queue and flush. The client list is local to that thread and needs
// no lock; `commands` is shared with addCommand and is guarded by commandsMutex. listenAt must
// succeed before the thread starts, and closeAll must wait until it has ended.
struct UiDriverServer::Impl {
    std::filesystem::path path;
    std::shared_ptr<Logger> logger;
    UiDriverOptions options;
    int listenFd = -1;
    // Read end first, write end second. The destructor writes one byte to wake a poll that may
    // otherwise wait without limit.
    int stopPipe[2] = {-1, -1};
    std::mutex commandsMutex;
    std::map<std::string, Command> commands;
    std::unique_ptr<OSIL::Thread> thread;
    // The lines clients can make the server thread repeat without end, each at most once per
    // interval with the number held back.
    mutable OSIL::GatedLine refusalLine{"refused"};
    // Mutable because const members such as expired hand the gate to logGated as a non-const
    // reference.
    mutable OSIL::GatedLine dropLine{"dropped"};
    mutable OSIL::GatedLine closeLine{"closed"};

    // Writes the line when its gate lets it pass.
    void logGated(OSIL::GatedLine& gate, const std::string& text, bool isError) const {
        if (const std::optional<std::string> line = gate.pass(text))
            log(OSIL::widen(*line), isError);
    }

    void log(const std::wstring& line, bool isError) const {
        if (!logger)
            return;
        if (isError)
            logger->error(line);
        else
            logger->info(line);
    }

    static Json::Value parse(const std::string& line) {
        Json::CharReaderBuilder builder;
        builder["collectComments"] = false;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        Json::Value request;
        std::string errors;
        // jsoncpp reports some faults (nesting deeper than its limit) by throwing.
        try {
            if (!reader->parse(line.data(), line.data() + line.size(), &request, &errors))
                throw CommandError("malformed JSON: " + errors);
        } catch (const CommandError&) {
            // Passes the reader's own complaint on unchanged; the handler below would put
            // "malformed JSON: " in front a second time.
            throw;
        } catch (const std::exception& e) {
            throw CommandError(std::string("malformed JSON: ") + e.what());
        }
        // The object test must come first: jsoncpp does not allow indexing an array or a number by
        // name. A missing "cmd" reads as null and fails the string test.
        if (!request.isObject() || !request["cmd"].isString())
            throw CommandError("a request is an object with a string \"cmd\"");
        return request;
    }

    Json::Value dispatch(const std::string& line) {
        // Declared outside the try so that the handlers can still name the command; it stays empty
        // when parsing failed.
        std::string name;
        try {
            const Json::Value request = parse(line);
            name = request["cmd"].asString();
            bool known = false;
            // Built-in names are tried first, so a command registered as, say, "click" is not
            // reached.
            Json::Value answer = builtIn(name, request, known);
            if (known)
                return answer;
            // Copies the function under the lock and calls it after the lock is released. A
            // command may thus call addCommand itself without deadlock, and replacing an entry
            // does not disturb a call in progress. The call runs on the server's thread, so other
            // clients wait until it returns.
            Command command;
            {
                std::lock_guard<std::mutex> lock(commandsMutex);
                auto it = commands.find(name);
                if (it != commands.end())
                    command = it->second;
            }
            if (!command)
                return failure("unknown command \"" + name + "\"");
            Json::Value result = command(request);
            if (!result.isObject())
                return failure("the command \"" + name + "\" gave no answer");
            // A command may set "ok" itself, for instance to false with an "error" of its own; it
            // is filled in only when absent.
            if (!result.isMember("ok"))
                result["ok"] = true;
            return result;
        } catch (const CommandError& e) {
            return failure(e.what());
        } catch (const std::exception& e) {
            log(L"UI driver command " + loggablePeerText(name) + L" failed: " + loggablePeerText(e.what()),
                true);
            return failure(std::string("the command failed: ") + e.what());
        } catch (...) {
            log(L"UI driver command " + loggablePeerText(name) + L" failed", true);
            return failure("the command failed");
        }
    }

    // One request line's answer; nothing a request does ends the serving thread.
    std::string answerLine(const std::string& line) {
        // Covers what dispatch cannot catch, such as an exception thrown while its handlers build
        // the failure or while toLine writes the text. The fallback is a constant and needs no
        // JSON work.
        try {
            return toLine(dispatch(line));
        } catch (...) {
            return UNANSWERABLE;
        }
    }

    // Sends what the client takes without blocking; false when the connection failed.
    static bool flush(Client& client, Clock::time_point now) {
        while (client.outputSent < client.output.size()) {
            // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE, whose
            // default action would end the process. MSG_DONTWAIT keeps a slow reader from holding
            // up the thread.
            const ssize_t n = ::send(client.fd, client.output.data() + client.outputSent,
                                     client.output.size() - client.outputSent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            // The socket buffer is full, which is not a failure: the rest stays in `output`, and
            // the main loop polls for POLLOUT. If 4096 of 10000 bytes went out, outputSent is 4096
            // and the next call continues there.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            if (n <= 0)
                return false;
            client.outputSent += static_cast<std::size_t>(n);
        }
        // Emptying `output` is what allows the next request to be read. The idle period starts
        // here, when the whole answer has been handed to the socket, not when the request came in.
        client.output.clear();
        client.outputSent = 0;
        client.lastRequest = now;
        return true;
    }

    // Replaces `output`, so it may be called only when the earlier answer is fully sent;
    // answerLines checks that. The deadline is fixed once per answer, and partial progress does
    // not extend it.
    bool queue(Client& client, std::string text, Clock::time_point now) {
        client.output = std::move(text);
        client.outputSent = 0;
        client.sendDeadline = now + options.sendTimeout;
        return flush(client, now);
    }

    // Answers the complete lines received, one at a time: the next waits until the client has
    // taken the answer before it. False when the connection is to be closed.
    bool answerLines(Client& client) {
        while (client.output.empty()) {
            // Works on what is already buffered, so several requests arriving in one read are
            // answered in turn. If an answer gets stuck, the remaining lines stay in `input` until
            // serve has flushed it.
            const std::size_t newline = client.input.find('\n');
            if (newline == std::string::npos)
                break;
            std::string line = client.input.substr(0, newline);
            client.input.erase(0, newline + 1);
            // This newline ends the overlong line. Its tail is dropped without an answer, as the
            // error was sent when the limit was passed, and the next line is treated normally
            // again.
            if (client.discarding) {
                client.discarding = false;
                continue;
            }
            // Accepts lines ended by CR LF as well as LF. Blank lines get no answer and do not
            // restart the idle period.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.find_first_not_of(" \t") == std::string::npos)
                continue;
            std::string text = answerLine(line);
            // Takes the time anew after the command has run, so a slow command does not use up the
            // client's time for taking the answer.
            if (!queue(client, std::move(text), Clock::now()))
                return false;
        }
        // The loop ended with no newline left in `input`, so this is one unfinished line. The
        // first overflow discards it and sends one error; later overflows of the same line only
        // empty the buffer. A line of 200 KiB therefore gets a single error, and memory stays
        // bounded.
        if (client.output.empty() && client.input.size() > MAX_LINE) {
            client.input.clear();
            if (!client.discarding) {
                client.discarding = true;
                return queue(client, toLine(failure("the line is longer than 64 KiB")), Clock::now());
            }
        }
        return true;
    }

    // Reads what arrived; false when the connection is to be closed.
    static bool receive(Client& client) {
        // One read per readiness report; poll reports whatever is left in the next round, so a
        // client sending without pause cannot keep the others from their turn.
        char buffer[4096];
        const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        // Zero means the peer has closed its side. An unfinished last line without a newline is
        // then lost unanswered.
        if (n <= 0)
            return false;
        client.input.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    // One readiness report of a client; false when the connection is to be closed.
    bool serve(Client& client, short events) {
        // While an answer is pending nothing is read, so further requests wait in the kernel's
        // buffer and push back on the client. After a completed flush, answerLines must still run:
        // lines already in `input` cause no new poll event.
        if (!client.output.empty()) {
            if (!flush(client, Clock::now()))
                return false;
        } else if (events & (POLLIN | POLLHUP | POLLERR)) {
            if (!receive(client))
                return false;
        }
        return answerLines(client);
    }

    // Whether the client is past its bound: an answer left untaken, or no request for too long.
    bool expired(const Client& client, Clock::time_point now) const {
        // The two bounds exclude each other: a pending answer is measured by sendDeadline, and an
        // empty output by the idle time. Going idle too long closes the connection without a log
        // line.
        if (!client.output.empty()) {
            if (now < client.sendDeadline)
                return false;
            logGated(dropLine,
                     "UI driver: dropped a client that took no answer within " +
                         std::to_string(options.sendTimeout.count()) + " ms",
                     true);
            return true;
        }
        return now - client.lastRequest >= options.idleTimeout;
    }

    // Uses the same two bounds as expired and must stay in step with it; a later due time here
    // would let poll sleep past a client's limit. With no clients it gives the maximum time, which
    // the caller avoids by waiting without limit.
    Clock::time_point nextDue(const std::vector<Client>& clients) const {
        Clock::time_point due = Clock::time_point::max();
        for (const Client& c : clients)
            due = std::min(due, c.output.empty() ? c.lastRequest + options.idleTimeout : c.sendDeadline);
        return due;
    }

    void accept(std::vector<Client>& clients) {
        // Takes one connection per round; poll reports the listening socket again while others are
        // waiting. The accepted descriptor belongs to this function until it is closed or stored
        // in a Client.
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        // Only this user's peers (and root's) are served: the socket file's mode keeps others
        // out, and its credentials refuse them should the mode be widened.
        if (const OSIL::Peer peer = OSIL::classifyPeer(fd); !peer.trusted()) {
            logGated(refusalLine, "UI driver: refused " + peer.describe() + ": a peer of another user", true);
            ::close(fd);
            return;
        }
        if (clients.size() >= MAX_CLIENTS) {
            // Room for the newcomer: the connection quiet longest goes.
            auto quietest =
                std::min_element(clients.begin(), clients.end(), [](const Client& a, const Client& b) {
                    // Compares the times of the last completed answer, or of acceptance when there
                    // was none. A client still waiting for its answer can be chosen as well, and
                    // its pending output is then lost.
                    return a.lastRequest < b.lastRequest;
                });
            ::close(quietest->fd);
            clients.erase(quietest);
        }
        Client client;
        client.fd = fd;
        // Starting from now gives the newcomer a full idle period and puts it last in line for
        // making room.
        client.lastRequest = Clock::now();
        clients.push_back(std::move(client));
    }

    void serveUntilStopped(std::vector<Client>& clients) {
        for (;;) {
            std::vector<pollfd> fds;
            // The order fixes the indices used below: 0 is the stop pipe, 1 the listening socket,
            // and i + 2 belongs to clients[i]. The list must therefore keep its order and length
            // until all reports are handled; closing is collected and done afterwards, and accept
            // comes last.
            fds.push_back({stopPipe[0], POLLIN, 0});
            fds.push_back({listenFd, POLLIN, 0});
            for (const Client& c : clients)
                fds.push_back({c.fd, static_cast<short>(c.output.empty() ? POLLIN : POLLOUT), 0});
            const int timeout = clients.empty() ? -1 : pollTimeout(Clock::now(), nextDue(clients));
            if (::poll(fds.data(), fds.size(), timeout) < 0) {
                if (errno == EINTR)
                    continue;
                log(OSIL::widen(errnoText("UI driver poll")), true);
                return;
            }
            // Checked before the clients, so that a stop request is not delayed by further
            // commands.
            if (fds[0].revents != 0)
                return;
            std::vector<int> closing;
            for (std::size_t i = 0; i < clients.size(); ++i) {
                Client& client = clients[i];
                bool keep = true;
                // An exception costs only the client whose handling raised it; the loop goes on
                // with the others.
                try {
                    if (fds[i + 2].revents != 0)
                        keep = serve(client, fds[i + 2].revents);
                    // Expiry is judged after serving, so an answer taken or a request completed in
                    // this round still counts. A client already due to close is not tested, which
                    // avoids a second reason in the log.
                    keep = keep && !expired(client, Clock::now());
                } catch (const std::exception& e) {
                    logGated(closeLine,
                             OSIL::narrow(L"UI driver: closed a client: " + loggablePeerText(e.what())),
                             true);
                    keep = false;
                }
                if (!keep)
                    closing.push_back(client.fd);
            }
            for (int fd : closing) {
                ::close(fd);
                // Erased right after the close, before accept can be given the same descriptor
                // number for a new client.
                std::erase_if(clients, [fd](const Client& c) { return c.fd == fd; });
            }
            if (fds[1].revents & POLLIN)
                accept(clients);
        }
    }

    std::uint32_t run() {
        // Lives outside the try so that the connections can still be closed when the loop ends by
        // exception.
        std::vector<Client> clients;
        try {
            serveUntilStopped(clients);
        } catch (const std::exception& e) {
            log(L"UI driver stopped: " + loggablePeerText(e.what()), true);
        }
        // Whatever ended the loop, later clients are refused at once rather than left waiting in
        // the backlog for a thread that no longer serves.
        ::shutdown(listenFd, SHUT_RDWR);
        // Empties the backlog. The listening socket is non-blocking, so accept4 returns -1 once
        // nothing is waiting instead of blocking the thread's end.
        for (int fd; (fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            ::close(fd);
        for (const Client& c : clients)
            ::close(c.fd);
        return 0;
    }

    void listenAt() {
        const std::string text = path.string();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // `>=` leaves room for the terminating zero that memcpy copies along: with the 108 bytes
        // Linux gives sun_path, a path of 107 bytes fits and one of 108 is refused.
        if (text.empty() || text.size() >= sizeof address.sun_path)
            throw std::runtime_error("UI driver socket path is empty or too long: " + text);
        std::memcpy(address.sun_path, text.c_str(), text.size() + 1);

        struct stat existing {};
        // A leftover socket file has to go because bind fails on an existing name. lstat does not
        // follow a symbolic link, so a link counts as "not a socket" and is left alone, like any
        // ordinary file.
        if (::lstat(text.c_str(), &existing) == 0) {
            if (!S_ISSOCK(existing.st_mode))
                throw std::runtime_error("UI driver: " + text + " exists and is not a socket");
            if (::unlink(text.c_str()) != 0)
                throw std::runtime_error(errnoText(("UI driver: cannot replace " + text).c_str()));
        }

        listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listenFd < 0)
            throw std::runtime_error(errnoText("UI driver socket"));
        if (::bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error(errnoText(("UI driver bind " + text).c_str()));
        // Owner-only before it listens: no one can connect to a socket that does not listen yet,
        // and the process umask stays untouched for the host's other threads.
        if (::chmod(text.c_str(), 0600) != 0 || ::listen(listenFd, 8) != 0) {
            // The message is built before unlink, which could overwrite errno.
            const std::string error = errnoText(("UI driver listen " + text).c_str());
            ::unlink(text.c_str());
            throw std::runtime_error(error);
        }
        if (::pipe2(stopPipe, O_CLOEXEC) != 0) {
            ::unlink(text.c_str());
            throw std::runtime_error(errnoText("UI driver pipe"));
        }
    }

    void closeAll() {
        // Setting each descriptor to -1 makes a second call harmless and keeps a reused number
        // from being closed by mistake.
        for (int* fd : {&listenFd, &stopPipe[0], &stopPipe[1]}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }
};

namespace {

// Adapts OSIL::Thread to a function given at construction, so that the server needs no thread
// class tied to Impl.
class BodyThread final : public OSIL::Thread {
public:
    BodyThread(std::shared_ptr<Logger> logger, const char* name, std::function<std::uint32_t()> body)
        : Thread(std::move(logger), name) {
        setBody(std::move(body));
    }

protected:
    std::uint32_t run() override { return 0; }
};

} // namespace

UiDriverServer::UiDriverServer(const std::filesystem::path& socketPath, std::shared_ptr<Logger> logger,
                               UiDriverOptions options)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->path = socketPath;
    m_impl->logger = logger;
    m_impl->options = options;
    try {
        // Binding happens on the caller's thread, so a bad path or a failing socket call reaches
        // the caller as an exception. Connections arriving before the thread runs wait in the
        // backlog.
        m_impl->listenAt();
        // The thread keeps a plain pointer. It stays valid because the Impl is on the heap and the
        // destructor joins the thread before releasing it.
        Impl* impl = m_impl.get();
        m_impl->thread = std::make_unique<BodyThread>(logger, "UiDriver", [impl] { return impl->run(); });
        m_impl->thread->resume();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, and Impl closes no
        // descriptors by itself, so they are closed here.
        m_impl->closeAll();
        throw;
    }
    m_impl->log(L"UI driver listening at " + OSIL::widen(socketPath.string()), false);
}

UiDriverServer::~UiDriverServer() {
    if (m_impl->stopPipe[1] >= 0) {
        const char stop = 'x';
        // Repeated only when a signal interrupted the write; without this byte, join below could
        // wait for a thread that is still in poll.
        while (::write(m_impl->stopPipe[1], &stop, 1) < 0 && errno == EINTR) {
        }
    }
    if (m_impl->thread) {
        // A command in flight may be waiting for the GUI thread: when that is this thread, keep
        // handling its queue until the server's thread has ended.
        auto desktop = Desktop::current();
        // Joining outright on the GUI thread could deadlock: the command waits for this thread's
        // queue while this thread waits for the command. Each round waits briefly for the end,
        // then handles what is queued.
        if (desktop && desktop->isGuiThread()) {
            while (!m_impl->thread->join(10))
                pumpMessages();
        } else {
            m_impl->thread->join();
        }
    }
    // The thread has ended by now, so the descriptors it polled can be closed without their
    // numbers being reused under it.
    m_impl->thread.reset();
    m_impl->closeAll();
    // The path is looked at again before removal, so that something other than a socket put there
    // in the meantime is kept.
    struct stat existing {};
    if (::lstat(m_impl->path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode))
        ::unlink(m_impl->path.c_str());
}

// The driver is optional: an unset or empty variable gives null silently, and a failed start gives
// null with a log line, so the host carries on either way.
std::unique_ptr<UiDriverServer> UiDriverServer::startFromEnvironment(std::shared_ptr<Logger> logger) {
    const char* path = std::getenv("BRONTHEIM_UI_DRIVER");
    if (path == nullptr || *path == '\0')
        return nullptr;
    try {
        return std::make_unique<UiDriverServer>(path, logger);
    } catch (const std::exception& e) {
        if (logger)
            logger->error(L"UI driver not started: " + OSIL::widen(e.what()));
        return nullptr;
    }
}

// May be called from any thread while the server runs. A later registration under the same name
// replaces the earlier one, and a call already in progress finishes with its own copy.
void UiDriverServer::addCommand(const std::string& name, Command command) {
    std::lock_guard<std::mutex> lock(m_impl->commandsMutex);
    m_impl->commands[name] = std::move(command);
}

const std::filesystem::path& UiDriverServer::path() const {
    return m_impl->path;
}

} // namespace DidaruzuDovodoro::Platform::Windowing
