// bvgui: drives the on-screen display through its UI driver socket ($BRONTHEIM_UI_DRIVER): one
// JSON request per call, the answer printed, the exit status telling whether it succeeded.
#include "tools/support/CommandLine.h"

#include <json/reader.h>
#include <json/writer.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// The display answered, but its answer does not have "ok" set to true.
constexpr int EXIT_REFUSED = 1;
// Covers every way of getting no usable answer: a failed connection, a server of another user, a
// time-out, a closed connection, or a line that is not a JSON object.
constexpr int EXIT_NO_DISPLAY = 3;

const tools::CommandLine
    COMMAND_LINE("bvgui",
                 "usage: bvgui [--socket PATH] [--timeout SECONDS] COMMAND [ARGS]\n"
                 "  dump                     prints the window tree\n"
                 "  click ID|TEXT [PARENT]   clicks a control by id or text (under the window PARENT)\n"
                 "  find ID|TEXT [PARENT]    prints the handle of a window\n"
                 "  key VK [repeat]          presses and releases a virtual key (13 Enter, 27 Escape)\n"
                 "  menu ID [WINDOW]         chooses a menu command of the first (or that) window\n"
                 "  resize W H [WINDOW]      resizes the client area\n"
                 "  answer ID                answers the open message box (1 OK, 2 Cancel, 6 Yes, 7 No)\n"
                 "  popup ID                 chooses an item of the open pop-up menu (0 dismisses it)\n"
                 "  screenshot FILE          saves the first window as a PNG (screen backend only)\n"
                 "  WORD [ARG...]            a command of the display: {\"cmd\":WORD,\"args\":[ARG...]}\n"
                 "  WORD '{JSON}'            the same with the object's members in the request\n"
                 "The socket is --socket or $BRONTHEIM_UI_DRIVER. Exit status: 0 done, 1 refused,\n"
                 "2 usage, 3 no display answering.\n");

// Decimal digits with an optional minus sign. A lone "-" fails because no digit follows the sign,
// and "+5" fails on the plus.
bool isInteger(const std::string& text) {
    if (text.empty())
        return false;
    std::size_t start = text[0] == '-' ? 1 : 0;
    return start < text.size() && text.find_first_not_of("0123456789", start) == std::string::npos;
}

// At most 18 characters, sign included, which always fits 64 bits, so stoll cannot throw. Longer
// digit strings give nothing.
std::optional<Json::Int64> integer(const std::string& text) {
    if (!isInteger(text) || text.size() > 18)
        return std::nullopt;
    return std::stoll(text);
}

// Used for both the object on the command line and the display's answer. Valid JSON of another
// kind, such as an array or a number, is refused too; the parser's own error text is dropped and
// callers word their own message.
std::optional<Json::Value> parseObject(const std::string& text) {
    Json::Value value;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors) || !value.isObject())
        return std::nullopt;
    return value;
}

// The request of a command line; empty when the words do not form one.
std::optional<Json::Value> buildRequest(const std::vector<std::string>& words) {
    // Needs at least one word; main makes sure of that before calling.
    const std::string& command = words[0];
    const std::size_t argc = words.size() - 1;
    Json::Value request(Json::objectValue);
    request["cmd"] = command;
    // Stores the word at index under field if it is an integer. A missing word counts as a
    // failure, and a request left half filled is dropped by the callers.
    auto needInt = [&](std::size_t index, const char* field) {
        auto value = index < words.size() ? integer(words[index]) : std::nullopt;
        if (value)
            request[field] = *value;
        return value.has_value();
    };
    if (command == "dump") {
        return argc == 0 ? std::optional(request) : std::nullopt;
    }
    if (command == "click" || command == "find") {
        if (argc < 1 || argc > 2)
            return std::nullopt;
        // Numbers win over text: "click 13" asks for id 13 and "click OK" for the text OK, so a
        // control whose text is a short number cannot be reached by that text.
        if (auto id = integer(words[1]))
            request["id"] = *id;
        else
            request["text"] = words[1];
        if (argc == 2 && !needInt(2, "parent"))
            return std::nullopt;
        return request;
    }
    if (command == "key") {
        if (argc < 1 || argc > 2 || !needInt(1, "vk"))
            return std::nullopt;
        if (argc == 2) {
            // The second argument is a fixed keyword, so a misspelling is refused instead of being
            // silently ignored.
            if (words[2] != "repeat")
                return std::nullopt;
            request["repeat"] = true;
        }
        return request;
    }
    if (command == "menu") {
        if (argc < 1 || argc > 2 || !needInt(1, "id") || (argc == 2 && !needInt(2, "window")))
            return std::nullopt;
        return request;
    }
    if (command == "resize") {
        // The optional window is parsed only when a third argument is there. "resize 800 600"
        // gives {"cmd":"resize","w":800,"h":600}.
        if (argc < 2 || argc > 3 || !needInt(1, "w") || !needInt(2, "h") ||
            (argc == 3 && !needInt(3, "window")))
            return std::nullopt;
        return request;
    }
    if (command == "answer") {
        return argc == 1 && needInt(1, "value") ? std::optional(request) : std::nullopt;
    }
    if (command == "popup") {
        return argc == 1 && needInt(1, "choice") ? std::optional(request) : std::nullopt;
    }
    if (command == "screenshot") {
        if (argc != 1 || words[1].empty())
            return std::nullopt;
        // The display resolves the name in its own folder: give it a whole path.
        request["file"] = std::filesystem::absolute(words[1]).string();
        return request;
    }
    // Reached only by words without a branch above. An argument that starts with a brace but does
    // not parse is refused, not passed on as plain text.
    if (argc == 1 && !words[1].empty() && words[1][0] == '{') {
        auto members = parseObject(words[1]);
        if (!members)
            return std::nullopt;
        // A "cmd" member in the object is skipped, so the command word always decides what is
        // sent.
        for (const auto& name : members->getMemberNames())
            if (name != "cmd")
                request[name] = (*members)[name];
        return request;
    }
    // Arguments stay strings even when they look like numbers, and a word without arguments sends
    // an empty array.
    Json::Value args(Json::arrayValue);
    for (std::size_t i = 1; i < words.size(); ++i)
        args.append(words[i]);
    request["args"] = args;
    return request;
}

int connectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as the field is refused as well, because the copy below includes the
    // terminating zero.
    if (path.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "bvgui: the socket path is too long: %s\n", path.c_str());
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // The message is printed before the close, which could change errno.
        std::fprintf(stderr, "bvgui: cannot connect to %s: %s\n", path.c_str(), std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    // A socket in a shared folder may be another user's stand-in for the display: requests
    // (file names among them) go only to a server of this user or root.
    ucred server{};
    socklen_t length = sizeof server;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &server, &length) != 0 ||
        (server.uid != ::geteuid() && server.uid != 0)) {
        std::fprintf(stderr, "bvgui: %s is served by user %ld, not by this user\n", path.c_str(),
                     static_cast<long>(server.uid));
        ::close(fd);
        return -1;
    }
    return fd;
}

// One line of answer within the time-out.
std::optional<std::string> exchange(int fd, const std::string& line, int timeoutMs) {
    // A stream socket may take only part of the data in one call, so sending goes on from where it
    // stopped. An interrupted call is simply repeated.
    std::size_t sent = 0;
    while (sent < line.size()) {
        // MSG_NOSIGNAL turns a connection closed by the other side into an error return; otherwise
        // SIGPIPE would end the program without a message.
        const ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    // The clock starts once the request is sent and covers the whole answer, not each piece of it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Looked for before the time is checked, so an answer that is already complete is returned
        // even at the deadline. Bytes after the newline are dropped.
        const auto newline = answer.find('\n');
        if (newline != std::string::npos)
            return answer.substr(0, newline);
        // Worked out afresh in each round, so signals or an answer arriving in small pieces cannot
        // stretch the wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0)
            return std::nullopt;
        pollfd wait{fd, POLLIN, 0};
        // Waiting here first keeps the recv below from blocking past the deadline.
        const int ready = ::poll(&wait, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char chunk[65536];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the other side closed the connection before a newline came; the partial
        // answer is thrown away.
        if (got <= 0)
            return std::nullopt;
        answer.append(chunk, static_cast<std::size_t>(got));
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string socketPath;
    // Read before the arguments, so that --socket overrides it.
    if (const char* fromEnvironment = std::getenv("BRONTHEIM_UI_DRIVER"))
        socketPath = fromEnvironment;
    int timeoutMs = 30000;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // From the command word on, everything is passed through untouched, so "click --help"
        // looks for that text. The program's own options have to come before the command.
        if (!words.empty()) {
            words.push_back(arg);
            continue;
        }
        if (const std::optional<int> answered = COMMAND_LINE.answer(arg))
            return *answered;
        if (arg == "--socket" || arg == "--timeout") {
            if (i + 1 >= argc)
                return COMMAND_LINE.missingValue(arg);
            if (arg == "--socket") {
                socketPath = argv[++i];
                continue;
            }
            auto seconds = integer(argv[++i]);
            // The upper bound also keeps the product below within an int: 3600 seconds are 3600000
            // ms.
            if (!seconds || *seconds <= 0 || *seconds > 3600)
                return COMMAND_LINE.usageError("--timeout needs a whole number of seconds from 1 to 3600");
            timeoutMs = static_cast<int>(*seconds * 1000);
        } else if (tools::looksLikeOption(arg) && !isInteger(arg)) {
            return COMMAND_LINE.unknownOption(arg);
        } else {
            // A leading negative number ends up here as well, since isInteger keeps it out of the
            // option branch.
            words.push_back(arg);
        }
    }
    if (words.empty())
        return COMMAND_LINE.usageError("no command given");
    if (socketPath.empty())
        return COMMAND_LINE.usageError("no socket: give --socket or set BRONTHEIM_UI_DRIVER");
    // Built before connecting, so wrong arguments give the usage status even when no display is
    // running.
    const auto request = buildRequest(words);
    if (!request)
        return COMMAND_LINE.usageError("the arguments of " + words[0] + " do not fit it");

    Json::StreamWriterBuilder compact;
    // An empty indentation puts the whole request on one line. The newline added when sending
    // marks its end, so a line break inside would cut it short.
    compact["indentation"] = "";
    compact["emitUTF8"] = true;
    const int fd = connectTo(socketPath);
    if (fd < 0)
        return EXIT_NO_DISPLAY;
    const auto line = exchange(fd, Json::writeString(compact, *request) + "\n", timeoutMs);
    ::close(fd);
    if (!line) {
        std::fputs("bvgui: no answer from the display\n", stderr);
        return EXIT_NO_DISPLAY;
    }
    auto answer = parseObject(*line);
    if (!answer) {
        std::fprintf(stderr, "bvgui: not an answer: %s\n", line->c_str());
        return EXIT_NO_DISPLAY;
    }
    // A missing member reads as null, which is false here and an empty string for "error", so an
    // answer without "ok" counts as refused.
    if (!(*answer)["ok"].asBool()) {
        std::fprintf(stderr, "bvgui: %s\n", (*answer)["error"].asString().c_str());
        return EXIT_REFUSED;
    }
    // Only the tree itself is printed for this command, indented for reading. Other commands print
    // the answer line exactly as it was received.
    if (words[0] == "dump") {
        Json::StreamWriterBuilder pretty;
        pretty["indentation"] = "  ";
        pretty["emitUTF8"] = true;
        std::cout << Json::writeString(pretty, (*answer)["tree"]) << "\n";
    } else {
        std::cout << *line << "\n";
    }
    return 0;
}
