// A client of the UI driver socket for the display's tests: one JSON request per line, one
// answer per line, each answer awaited within a bound.
#pragma once

#include <json/json.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

namespace nuvoguitest {

// The first window of a dump (or of a subtree of one) that satisfies the condition, depth first;
// null when there is none.
inline const Json::Value* findInDump(const Json::Value& node,
                                     const std::function<bool(const Json::Value&)>& wanted) {
    if (node.isObject() && node.isMember("handle") && wanted(node))
        return &node;
    for (const char* list : {"windows", "children"})
        if (node.isObject() && node.isMember(list))
            for (const Json::Value& child : node[list])
                if (const Json::Value* found = findInDump(child, wanted))
                    return found;
    return nullptr;
}

// One connection to the UI driver socket: a JSON request per line, an answer per line.
class UiDriverClient {
public:
    ~UiDriverClient() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool connect(const std::string& path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return true;
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    Json::Value request(const Json::Value& request) {
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        const std::string line = Json::writeString(writer, request) + "\n";
        if (::send(m_fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
            return failure("send failed");
        std::string answer;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (answer.empty() || answer.back() != '\n') {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd entry{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
                return failure("no answer");
            char buffer[4096];
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                return failure("connection closed");
            answer.append(buffer, static_cast<std::size_t>(got));
        }
        Json::Value value;
        Json::CharReaderBuilder reader;
        std::string errors;
        std::istringstream in(answer);
        if (!Json::parseFromStream(reader, in, &value, &errors))
            return failure("malformed answer: " + answer);
        return value;
    }
    Json::Value command(const std::string& name, Json::Value request = Json::objectValue) {
        request["cmd"] = name;
        return this->request(request);
    }

private:
    static Json::Value failure(const std::string& error) {
        Json::Value value;
        value["ok"] = false;
        value["error"] = error;
        return value;
    }
    int m_fd = -1;
};

} // namespace nuvoguitest
