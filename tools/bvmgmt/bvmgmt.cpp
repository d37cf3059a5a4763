// bvmgmt: asks the management service what the dialogue would ask (teams, operators of a team,
// task list, an operator's configuration, a task package) and prints each completion; for site
// engineers checking a management folder tree or a management server. The file form reads the
// folder tree; with --server the server form sends terminal commands over the host link. "display"
// shows a display message on the running terminal through its remote-control port.
#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/HostName.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PrivateTempFolder.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/TextEscape.h"
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadTaskActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCMainThread.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCSendLogData.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCSendLogFile.h"
#include "LoadableModules/VextrelIPM/Mgmt/service/VoiceClientMgmtSvcConsoleImpl.h"
#include "LoadableModules/VextrelIPM/Mgmt/service/VoiceClientMgmtSvcFileImpl.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "lib_vextrel/COMM/ServerLink.h"
#include "lib_vextrel/platform/Pms.h"
#include "tools/support/CommandLine.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <any>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;

namespace {

enum ExitCode { DONE = 0, FAILED_STATUS = 1, ERROR = 3 };

// How long the server form may take to answer one request.
constexpr auto SERVER_ANSWER_BOUND = std::chrono::seconds(60);
// How long one wait for a task load at the dialogue's node lasts before the completion is checked.
constexpr auto TASK_LOAD_POLL = std::chrono::milliseconds(50);

const tools::CommandLine COMMAND_LINE(
    "bvmgmt", "usage: bvmgmt [--root FOLDER | --server URL [--ca FILE]] REQUEST\n"
              "       bvmgmt [--port PORT] display TEXT [TYPE]\n"
              "REQUEST: teams\n"
              "         operators [TEAM]   (TEAM: a team key; the folder tree also knows -1 all,\n"
              "                             -2 unassigned, -3 by number; default -1)\n"
              "         tasks\n"
              "         config OPERATOR_KEY\n"
              "         get-task PACKAGE DESTINATION\n"
              "The folder tree is the data root's Common/MgmtFiles/ unless --root names one. --server\n"
              "asks the management server at URL (http or https; --ca adds a private CA certificate)\n"
              "through the host link, in a data root of its own made for the run and removed after\n"
              "it, with the network taken as connected. Each completion is printed as its name and\n"
              "status, then its items (key, spoken name, pin; tab-separated) or name=value lines.\n"
              "display shows TEXT as a display message of TYPE (0-10, default 1: a prompt) on the\n"
              "running terminal, on its FOLLOW DIALOG page and, while the server follows the dialogue,\n"
              "at the server; it goes to the terminal's remote-control port on 127.0.0.1 (PORT, default\n"
              "15050, \"GreyFalcon_CommandPort\") and prints \"displayDialog status=N\" (2: on the page,\n"
              "1: sent to the server, 0: not shown).\n"
              "Exit code: 0 status 0 (display: shown), 1 another status, 2 usage, 3 error or no answer.\n");

// Prints every completion it receives (on the thread that delivers it).
class PrintingCallback : public VoiceClientMgmtServiceCallbackV1 {
public:
    // The status of the first completion, once there is one within the bound; -1 otherwise.
    int32_t awaitStatus(std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, bound, [this] { return m_completed; });
        return m_completed ? m_status : -1;
    }

    void taskListComplete(int32_t status, ResponseList tasks) override {
        printList("taskListComplete", status, tasks);
    }
    void taskPackageComplete(int32_t status) override { printStatus("taskPackageComplete", status); }
    void operTeamsComplete(int32_t status, ResponseList teams) override {
        printList("operTeamsComplete", status, teams);
    }
    void operListComplete(int32_t status, ResponseList operators) override {
        printList("operListComplete", status, operators);
    }
    void getOperConfigComplete(int32_t status, OperConfig config, RecentOperators) override {
        printStatus("getOperConfigComplete", status);
        if (config)
            for (const auto& [name, value] : *config)
                std::printf("%s=%s\n", name.c_str(), value.c_str());
    }
    void storeOperConfigComplete(int32_t status) override { printStatus("storeOperConfigComplete", status); }
    void templatePackageComplete(int32_t status) override { printStatus("templatePackageComplete", status); }
    void storeOperTemplateComplete(int32_t status) override {
        printStatus("storeOperTemplateComplete", status);
    }
    void voiceModuleComplete(int32_t status, std::shared_ptr<Vextrel::MemoryMappedFileWriter>) override {
        printStatus("voiceModuleComplete", status);
    }

private:
    // The completion's first line; the items follow before finish().
    void printStatus(const char* completion, int32_t status) {
        std::printf("%s status=%d\n", completion, static_cast<int>(status));
        finish(status);
    }
    void printList(const char* completion, int32_t status, const ResponseList& list) {
        std::printf("%s status=%d\n", completion, static_cast<int>(status));
        if (list)
            for (const auto& item : *list)
                std::printf("%s\t%s\t%s\n", narrow(item.key).c_str(), narrow(item.spokenName).c_str(),
                            narrow(item.pin).c_str());
        finish(status);
    }
    void finish(int32_t status) {
        std::fflush(stdout);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_completed)
            return;
        m_completed = true;
        m_status = status;
        m_changed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_completed = false;
    int32_t m_status = -1;
};

// The environment as this tool gives it: the network connected (it has no radio; the transfer
// itself tells whether the server answers) and the machine's device id, as the host has them.
class ConnectedNetwork : public DidaruzuDovodoro::EnvironmentServiceV1 {
public:
    bool getValue(const std::wstring& key, std::wstring& value) override {
        if (key == MEDIA_STATUS)
            value = L"connected";
        else if (key == DEVICE_ID)
            value = DidaruzuDovodoro::OSIL::pcDeviceId(); // the serial number the host sends
        else
            return false;
        return true;
    }
    void getKeys(std::vector<std::wstring>& keys) override { keys = {MEDIA_STATUS, DEVICE_ID}; }

private:
    static constexpr const wchar_t* MEDIA_STATUS = L"Radio.MediaConnectStatus";
    static constexpr const wchar_t* DEVICE_ID = L"Device.Id";
};

// A data root of the run's own (configuration, registry, named objects), removed at the end, so
// the settings the run needs never reach a terminal's own. What a killed run left the next removes.
class PrivateDataRoot {
public:
    PrivateDataRoot() {
        ::setenv("BRONTHEIM_HOME", (m_folder.path() + "/").c_str(), 1);
        ::setenv("BRONTHEIM_REGISTRY", (m_folder.path() + "/registry.db").c_str(), 1);
        ::setenv("BRONTHEIM_IPC_NS", ("bvmgmt-" + std::to_string(::getpid())).c_str(), 1);
    }

private:
    DidaruzuDovodoro::OSIL::PrivateTempFolder m_folder{"bvmgmt"};
};

// The server form with what a terminal gives it: a PMS, the bridge's record with the network
// state, the server's address in the configuration, and the host link started. A node named as
// the dialogue's stands in for it: a load-task item the server sends arrives there (message
// 1002), takes the requested destination and goes on to the service's download.
class ServerForm {
public:
    ServerForm(const std::string& url, const std::string& caFile) {
        const auto config = getConfigMgr();
        const std::pair<const wchar_t*, std::wstring> settings[] = {
            {L"HarborstapleUrl", widen(url)},          {L"HarborstapleSslUrl", widen(url)},
            {L"UsePingForHostReachable", L"2"}, // reachable while the network is connected
            {L"VoiceClientMgmtServiceFileMode", L"0"}, {L"HCCaFile", widen(caFile)},
        };
        for (const auto& [name, value] : settings)
            if (config->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, name, value.c_str()) < 0)
                throw std::runtime_error("cannot set " + narrow(name));
        DidaruzuDovodoro::setPmsService(m_pms);
        m_record->environmentService = m_network;
        VextrelApplication::setCurrentApiInterface(m_record);
        if (PMS_connect(DIALOGUE_NODE, DIALOGUE_MESSAGE_LENGTH, &m_dialogue) != PMS_SUCCESS)
            throw std::runtime_error(std::string("cannot connect the node ") + DIALOGUE_NODE);
        m_service = std::make_shared<VoiceClientMgmtSvcConsoleImpl>(nullptr, m_pms, L"http");
        m_service->notifyStartupReady();
    }
    ~ServerForm() {
        if (Vextrel::HCMainThread* link = Vextrel::HCMainThread::getInstance())
            link->prepForShutdown();
        Vextrel::Comm::resetServerLink();
        Vextrel::Comm::setServerLinkFactory(nullptr);
        Vextrel::HCSendLogData::destroyInstance();
        Vextrel::HCSendLogFile::destroyInstance();
        m_service.reset();
        releaseWaitingLoads();
        PMS_disconnect(m_dialogue);
        QXLD_releaseApiInterface();
        DidaruzuDovodoro::setPmsService(nullptr);
    }
    ServerForm(const ServerForm&) = delete;
    ServerForm& operator=(const ServerForm&) = delete;

    VoiceClientMgmtServiceV1& service() { return *m_service; }
    void setTaskDestination(const std::wstring& path) { m_taskDestination = path; }

    // Waits up to the bound for a message to the dialogue's node and hands a task load on to the
    // service's download with the destination; messages of other types are dropped.
    void takeTaskLoads(std::chrono::milliseconds bound) {
        PMS_MSG_HEADER header{};
        std::array<uint8_t, DIALOGUE_MESSAGE_LENGTH> data{};
        if (PMS_receiveRaw(m_dialogue, &header, data.data(), static_cast<uint32_t>(bound.count())) !=
            PMS_SUCCESS)
            return;
        int32_t token = 0;
        if (header.msgType != TASK_LOAD_MESSAGE || header.dataLen != sizeof token)
            return;
        std::memcpy(&token, data.data(), sizeof token);
        std::shared_ptr<Vextrel::LoadTaskActionItem> item;
        try {
            item = PMS_UnparkAs<std::shared_ptr<Vextrel::LoadTaskActionItem>>(token);
        } catch (const std::exception&) {
            release(token); // nobody else takes what was sent to this node
            return;
        }
        if (!item || m_taskDestination.empty())
            return;
        item->setPackagePath(m_taskDestination);
        const int32_t forwarded = PMS_Park(std::any(item));
        if (m_service->postMessage(TASK_LOAD_MESSAGE, &forwarded, sizeof forwarded) != 0)
            PMS_Unpark(forwarded, false);
    }

private:
    // Task loads still waiting at the node when the run ends: their parked items are released.
    void releaseWaitingLoads() {
        PMS_MSG_HEADER header{};
        std::array<uint8_t, DIALOGUE_MESSAGE_LENGTH> data{};
        while (PMS_receiveRaw(m_dialogue, &header, data.data(), 0) == PMS_SUCCESS)
            if (header.msgType == TASK_LOAD_MESSAGE && header.dataLen == sizeof(int32_t)) {
                int32_t token = 0;
                std::memcpy(&token, data.data(), sizeof token);
                release(token);
            }
    }
    static void release(int32_t token) {
        try {
            PMS_Unpark(token, false);
        } catch (const std::exception&) {
        }
    }

    static constexpr const char* DIALOGUE_NODE = Vextrel::LoadTaskActionItem::DIALOGUE_NODE;
    static constexpr uint16_t DIALOGUE_MESSAGE_LENGTH = 1024;
    static constexpr uint16_t TASK_LOAD_MESSAGE =
        Vextrel::LoadTaskActionItem::PMS_MSG_HARBORSTAPLE_TASK_LOAD_COMMAND;

    std::shared_ptr<DidaruzuDovodoro::PmsServiceImpl> m_pms =
        std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr);
    std::shared_ptr<ConnectedNetwork> m_network = std::make_shared<ConnectedNetwork>();
    std::shared_ptr<VextrelApplication::ApiInterface> m_record =
        std::make_shared<VextrelApplication::ApiInterface>();
    std::shared_ptr<VoiceClientMgmtSvcConsoleImpl> m_service;
    uint16_t m_dialogue = PMS_INVALID_ID_NUM;
    std::wstring m_taskDestination;
};

// The remote-control port's "DD" command: "-", the code, the parameters' length (16 bits, little
// endian), the type byte and the text in UTF-8. The reply is "status = N" and a line end.
constexpr uint16_t DEFAULT_REMOTE_PORT = 15050;
constexpr int DISPLAY_REPLY_BOUND_MS = 10000;
constexpr size_t DISPLAY_TEXT_LIMIT = 0xFFFF - 1;

int display(const std::string& text, uint8_t type, uint16_t port) {
    if (text.size() > DISPLAY_TEXT_LIMIT) {
        return COMMAND_LINE.usageError("the text is too long");
    }
    const uint16_t length = static_cast<uint16_t>(text.size() + 1);
    std::string command = {'-',
                           'D',
                           'D',
                           static_cast<char>(length & 0xFF),
                           static_cast<char>(length >> 8),
                           static_cast<char>(type)};
    command += text;

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::perror("bvmgmt: socket");
        return ERROR;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "bvmgmt: no terminal at 127.0.0.1:%u (%s)\n", static_cast<unsigned>(port),
                     std::strerror(errno));
        ::close(fd);
        return ERROR;
    }
    for (size_t sent = 0; sent < command.size();) {
        const ssize_t n = ::send(fd, command.data() + sent, command.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            std::perror("bvmgmt: send");
            ::close(fd);
            return ERROR;
        }
        sent += static_cast<size_t>(n);
    }
    // The reply, until its line end or the connection's end, within the bound.
    std::string reply;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(DISPLAY_REPLY_BOUND_MS);
    while (reply.find('\n') == std::string::npos && reply.size() < 256) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[256];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        reply.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    const std::string prefix = "status = ";
    if (reply.compare(0, prefix.size(), prefix) != 0 || reply.find('\n') == std::string::npos) {
        std::fputs("bvmgmt: no answer from the terminal (is its remote-control port that one?)\n", stderr);
        return ERROR;
    }
    const unsigned long shown = std::strtoul(reply.c_str() + prefix.size(), nullptr, 10);
    std::printf("displayDialog status=%lu\n", shown);
    return shown != 0 ? DONE : FAILED_STATUS;
}

// A whole decimal number up to limit; false otherwise.
bool parseNumber(const std::string& text, unsigned long limit, unsigned long& value) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtoul(text.c_str(), nullptr, 10);
    return value <= limit;
}

// Sends the request, one that requestFault() takes.
void ask(VoiceClientMgmtServiceV1& service, const std::vector<std::string>& args) {
    const std::string& request = args[0];
    if (request == "teams")
        service.getOperTeamsList();
    else if (request == "operators")
        service.getOperList(widen(args.size() == 2 ? args[1] : "-1"));
    else if (request == "tasks")
        service.getTaskList();
    else if (request == "config")
        service.getOperConfig(widen(args[1]));
    else
        service.getTaskPackage(widen(args[1]), widen(args[2]));
}

int outcome(int32_t status) {
    if (status < 0) {
        std::fputs("bvmgmt: no answer\n", stderr);
        return ERROR;
    }
    return status == 0 ? DONE : FAILED_STATUS;
}

} // namespace

// Why the words are no request, asked of the server (server) or of the folder tree; empty when
// they are one (ask() takes them).
std::string requestFault(const std::vector<std::string>& args, bool server) {
    const std::string& request = args[0];
    const size_t count = args.size();
    if (request == "teams" || request == "tasks")
        return count == 1 ? "" : request + " takes no argument";
    // The server lists the operators of one team; only the folder tree knows "all" (-1).
    if (request == "operators" && server && count == 1)
        return "operators needs a TEAM with --server (the server lists one team's operators)";
    if (request == "operators")
        return count <= 2 ? "" : "operators takes at most a TEAM";
    if (request == "config")
        return count == 2 ? "" : "config takes an OPERATOR_KEY";
    if (request == "get-task")
        return count == 3 ? "" : "get-task takes a PACKAGE and a DESTINATION";
    return "unknown request " + DidaruzuDovodoro::OSIL::escapeControlCharacters(request);
}

int main(int argc, char** argv) {
    std::wstring root;
    std::string server;
    std::string caFile;
    std::string remotePort;
    int first = 1;
    for (; first < argc && tools::looksLikeOption(argv[first]); ++first) {
        const std::string option = argv[first];
        if (const std::optional<int> answered = COMMAND_LINE.answer(option))
            return *answered;
        if (option != "--root" && option != "--server" && option != "--ca" && option != "--port")
            return COMMAND_LINE.unknownOption(option);
        if (first + 1 >= argc)
            return COMMAND_LINE.missingValue(option);
        const std::string value = argv[++first];
        if (option == "--root")
            root = widen(value);
        else if (option == "--server")
            server = value;
        else if (option == "--ca")
            caFile = value;
        else
            remotePort = value;
    }
    const std::vector<std::string> args(argv + first, argv + argc);
    if (args.empty())
        return COMMAND_LINE.usageError("no request given");
    if (!server.empty() && !root.empty())
        return COMMAND_LINE.usageError("one of --server and --root");
    if (server.empty() && !caFile.empty())
        return COMMAND_LINE.usageError("--ca needs --server");
    if (args[0] == "display") {
        unsigned long port = DEFAULT_REMOTE_PORT;
        unsigned long type = 1;
        if (args.size() < 2 || args.size() > 3)
            return COMMAND_LINE.usageError("display takes TEXT and an optional TYPE");
        if (!server.empty() || !root.empty())
            return COMMAND_LINE.usageError("display takes neither --server nor --root");
        if (!remotePort.empty() && (!parseNumber(remotePort, 65535, port) || port == 0))
            return COMMAND_LINE.usageError("--port needs a port number from 1 to 65535");
        if (args.size() == 3 && !parseNumber(args[2], 255, type))
            return COMMAND_LINE.usageError("TYPE is a number from 0 to 255");
        return display(args[1], static_cast<uint8_t>(type), static_cast<uint16_t>(port));
    }
    if (!remotePort.empty())
        return COMMAND_LINE.usageError("--port is an option of display only");
    if (const std::string fault = requestFault(args, !server.empty()); !fault.empty())
        return COMMAND_LINE.usageError(fault);
    try {
        const auto callback = std::make_shared<PrintingCallback>();
        if (!server.empty()) {
            PrivateDataRoot dataRoot;
            ServerForm form(server, caFile);
            form.service().registerCallback(callback);
            if (args[0] == "get-task")
                form.setTaskDestination(widen(args[2]));
            ask(form.service(), args);
            const auto deadline = std::chrono::steady_clock::now() + SERVER_ANSWER_BOUND;
            int32_t status = callback->awaitStatus(std::chrono::milliseconds(0));
            while (status < 0 && std::chrono::steady_clock::now() < deadline) {
                form.takeTaskLoads(TASK_LOAD_POLL);
                status = callback->awaitStatus(std::chrono::milliseconds(0));
            }
            return outcome(status);
        }
        if (root.empty())
            root = DidaruzuDovodoro::OSIL::getCommonDirectory() + L"MgmtFiles";
        const auto service = std::make_shared<VoiceClientMgmtSvcFileImpl>(nullptr, root);
        service->registerCallback(callback);
        ask(*service, args);
        return outcome(callback->awaitStatus(std::chrono::milliseconds(0)));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bvmgmt: %s\n", error.what());
        return ERROR;
    }
}
