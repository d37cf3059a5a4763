// The action-item peer's listener, requests and status records.
#include "testing/walkpeer/ActionItemPeer.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceLookup.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PeerCredentials.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadTaskActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadVoiceModuleActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/OperatorLoadActionItem.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceV1.h"

#include <tinyxml2.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <any>
#include <cerrno>
#include <sstream>

namespace walkpeer {

namespace {

// A load content as the content table makes it from an empty element, not owned by any item.
template <class Content> std::shared_ptr<Content> emptyContent(const char* kind) {
    // The element belongs to this local document and goes with it on return. The cast below is
    // unchecked, so Content::create has to return an object of that very type.
    tinyxml2::XMLDocument document;
    const tinyxml2::XMLElement* element = document.NewElement(kind);
    return std::static_pointer_cast<Content>(Content::create(*element));
}

// Each type belongs to one content class, and handle() pairs them. The parked value is a
// shared_ptr to that class inside a std::any, which can only be taken out again as exactly that
// type.
constexpr uint16_t MSG_OPERATOR_LOAD = 1001;
constexpr uint16_t MSG_TASK_LOAD = 1002;
constexpr uint16_t MSG_VOICE_LOAD = 1073;
// Statuses change on the dialogue's thread; they are looked at this often.
constexpr int WATCH_INTERVAL_MS = 2;
// Applies to the wait for each byte of a request. The destructor allows the thread twice this, 10
// seconds, to end.
constexpr int READ_LIMIT_MS = 5000;
constexpr size_t LINE_LIMIT = 1024;

// One line from the connection within the bound; empty on time-out, end or error.
std::string readLine(int connection) {
    // Reading stops at the newline or at 1024 characters, in which case the text so far is
    // returned as the line. Carriage returns are dropped, so lines ending in CRLF work too.
    std::string line;
    char c = 0;
    while (line.size() < LINE_LIMIT) {
        pollfd fd{connection, POLLIN, 0};
        if (::poll(&fd, 1, READ_LIMIT_MS) <= 0 || ::read(connection, &c, 1) != 1)
            return {};
        if (c == '\n')
            break;
        if (c != '\r')
            line += c;
    }
    return line;
}

// send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a connection closed by
// the other side into an error return instead of a SIGPIPE that would end the process; the rest of
// the answer is then dropped.
void writeAll(int connection, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(connection, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

} // namespace

// The base class is initialised before the members, so Thread gets its copy of the logger before
// the move empties the parameter.
ActionItemPeer::ActionItemPeer(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                               std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> directory)
    : Thread(logger, "Action Item Peer"), m_logger(std::move(logger)), m_directory(std::move(directory)) {}

// The order matters: the thread polls these descriptors, so it is told to stop and joined before
// they are closed.
ActionItemPeer::~ActionItemPeer() {
    stop();
    join(READ_LIMIT_MS * 2);
    for (int fd : {m_listener, m_stopPipe[0], m_stopPipe[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void ActionItemPeer::info(const std::string& text) const {
    if (DidaruzuDovodoro::isLoggingOn(m_logger))
        m_logger->info(DidaruzuDovodoro::OSIL::widen(text));
}

// Has to succeed before the thread starts, because run() polls both the listener and the stop
// pipe. The port stays 0 in the address, so the kernel picks a free one; getsockname reads it back
// and the log line is where it is made known.
bool ActionItemPeer::listen() {
    if (::pipe2(m_stopPipe, O_CLOEXEC) != 0)
        return false;
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 4) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    info("Action item peer: listening on 127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
    return true;
}

// The exchange lets only the first call go on, so a later one, such as the destructor's, writes
// nothing. The flag is set before the byte is written, so the woken loop finds it set. Without a
// pipe there is nothing to wake.
void ActionItemPeer::stop() {
    if (m_stopping.exchange(true) || m_stopPipe[1] < 0)
        return;
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(m_stopPipe[1], &byte, 1);
}

// One thread does both jobs: the poll waits for a connection, and its 2 ms time-out sets the pace
// at which statuses are sampled.
uint32_t ActionItemPeer::run() {
    while (!m_stopping) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, WATCH_INTERVAL_MS);
        recordStatuses();
        if (ready < 0 && errno != EINTR)
            return 1;
        // A time-out, an interrupted poll and the stop byte all lead back to the loop condition.
        // The byte is not read; m_stopping is what ends the loop.
        if (ready <= 0 || (fds[1].revents & POLLIN))
            continue;
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        if (DidaruzuDovodoro::OSIL::isTrustedLoopbackPeer(connection))
            serve(connection);
        else
            info("Action item peer: refused a peer of another user");
        ::close(connection);
    }
    // 0xFFFF stands for no node: post() connects only when it is first needed, so a peer that
    // posted nothing has nothing to disconnect.
    if (m_node != 0xFFFF) {
        if (const auto pms = DidaruzuDovodoro::lookupService<DidaruzuDovodoro::PmsServiceV1>(
                m_directory.lock(), DidaruzuDovodoro::PmsServiceV1::REGISTRATION_NAME))
            pms->disconnect(m_node);
    }
    return 0;
}

// A connection carries one request line and one answer line, after which run() closes it. An empty
// line, a time-out and an error get no answer.
void ActionItemPeer::serve(int connection) {
    const std::string request = readLine(connection);
    if (request.empty())
        return;
    writeAll(connection, handle(request) + "\n");
}

// Keeps only changes, and -1 counts as no status yet: samples of -1, 1, 1, 3, 1 are stored as 1,
// 3, 1. Since this is sampling, a status that comes and goes between two looks is not seen.
void ActionItemPeer::recordStatuses() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& [token, item] : m_items) {
        const int32_t status = item.status();
        if (status != -1 && (item.seen.empty() || item.seen.back() != status))
            item.seen.push_back(status);
    }
}

// The park function is called only once the service and the node are there, so an earlier error
// leaves nothing parked. The answer is "posted TOKEN" on success and otherwise starts with
// "error".
std::string ActionItemPeer::post(uint16_t type, const std::function<std::any()>& park,
                                 std::function<int32_t()> status) {
    const auto pms = DidaruzuDovodoro::lookupService<DidaruzuDovodoro::PmsServiceV1>(
        m_directory.lock(), DidaruzuDovodoro::PmsServiceV1::REGISTRATION_NAME);
    if (!pms)
        return "error no PMS service";
    if (m_node == 0xFFFF && pms->connect(L"WALKPEER", 64, &m_node) != PMS_SUCCESS)
        return "error no PMS node";
    const int32_t token = pms->park(park());
    {
        // The item is watched before the message goes out, so status changes made as soon as the
        // receiver acts on it can be recorded.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items[token] = Watched{std::move(status), {}};
    }
    // Only the bytes of the token travel in the message; the item itself stays parked under that
    // token.
    const PMS_STATUS sent =
        pms->sendToName(m_node, L"V_DIALOG", type, &token, sizeof token, PMS_PRIORITY_LOW);
    if (sent != PMS_SUCCESS)
        return "error send " + std::to_string(sent);
    info("Action item peer: posted " + std::to_string(type) + " with token " + std::to_string(token));
    return "posted " + std::to_string(token);
}

// Arguments are split at white space, so a name or URL cannot contain any, and words after the
// last expected one are ignored. Missing or unparsable arguments are answered with the expected
// form.
std::string ActionItemPeer::handle(const std::string& request) {
    std::istringstream words(request);
    std::string verb;
    words >> verb;
    if (verb == "operator") {
        int32_t pk = 0;
        std::string name;
        if (!(words >> pk >> name))
            return "error operator PK NAME";
        // The parked value and the status function share this item, so its status can still be
        // read through m_items after the receiver has let go of it.
        auto item = emptyContent<Vextrel::OperatorLoadActionItem>("loadOperator");
        item->setOperatorPk(pk);
        item->setOperatorName(name);
        item->setSpokenName(name);
        return post(
            MSG_OPERATOR_LOAD, [item] { return std::any(item); }, [item] { return item->getLoadStatus(); });
    }
    if (verb == "task") {
        int32_t pk = 0;
        uint32_t size = 0;
        std::string name, url;
        if (!(words >> pk >> name >> url >> size))
            return "error task PK NAME URL SIZE";
        auto item = emptyContent<Vextrel::LoadTaskActionItem>("loadTaskPackage");
        item->setTaskPk(pk);
        item->setTaskName(name);
        item->setSpokenName(name);
        item->setUrl(url);
        item->setSize(static_cast<int32_t>(size));
        item->setMd5("");
        return post(
            MSG_TASK_LOAD, [item] { return std::any(item); }, [item] { return item->getLoadStatus(); });
    }
    if (verb == "voice") {
        int32_t size = 0;
        std::string file, md5;
        if (!(words >> file >> size >> md5))
            return "error voice FILE SIZE MD5";
        // The single FILE argument serves as both the URL and the file name.
        auto item = emptyContent<Vextrel::LoadVoiceModuleActionItem>("loadVoiceModule");
        item->setUrl(file.c_str());
        item->setSize(size);
        item->setMd5(md5.c_str());
        item->setFileName(file.c_str());
        return post(
            MSG_VOICE_LOAD, [item] { return std::any(item); }, [item] { return item->getLoadStatus(); });
    }
    if (verb == "statuses") {
        int32_t token = 0;
        if (!(words >> token))
            return "error statuses TOKEN";
        // Takes a fresh sample so that the answer includes the current status. It locks m_mutex
        // itself, and a std::mutex cannot be locked twice by one thread, so it has to run before
        // the lock below.
        recordStatuses();
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_items.find(token);
        if (found == m_items.end())
            return "error no item " + std::to_string(token);
        // The token is followed by the statuses, oldest first: token 7 with 1 and then 3 recorded
        // gives "statuses 7 1 3". An item without a status yet gives just "statuses 7".
        std::string answer = "statuses " + std::to_string(token);
        for (const int32_t status : found->second.seen)
            answer += " " + std::to_string(status);
        return answer;
    }
    return "error unknown request";
}

} // namespace walkpeer
