// bvmgmt: asks the management service what the dialogue would ask (teams, operators of a team,
// task list, an operator's configuration, a task package) and prints each completion; for site
// engineers checking a management folder tree or a management server. The file form reads the
// folder tree; with --server the server form sends terminal commands over the host link.
#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCMainThread.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCSendLogData.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCSendLogFile.h"
#include "LoadableModules/VextrelIPM/Mgmt/service/LoadTaskActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/service/VoiceClientMgmtSvcConsoleImpl.h"
#include "LoadableModules/VextrelIPM/Mgmt/service/VoiceClientMgmtSvcFileImpl.h"
#include "LoadableModules/VextrelIPM/pms/Pms.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "Main/Environment/EnvironmentServiceV1.h"
#include "lib_vextrel/COMM/ServerLink.h"

#include <stdlib.h>

#include <any>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;

namespace {

enum ExitCode { DONE = 0, FAILED_STATUS = 1, USAGE = 2, ERROR = 3 };

// How long the server form may take to answer one request.
constexpr auto SERVER_ANSWER_BOUND = std::chrono::seconds(60);

int usage() {
    std::fputs("usage: bvmgmt [--root FOLDER | --server URL [--ca FILE]] REQUEST\n"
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
               "Exit code: 0 status 0, 1 another status, 2 usage, 3 error or no answer.\n",
               stderr);
    return USAGE;
}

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

// The network as this tool sees it: connected (it has no radio; the transfer itself tells
// whether the server answers).
class ConnectedNetwork : public DidaruzuDovodoro::EnvironmentServiceV1 {
public:
    bool getValue(const std::wstring& key, std::wstring& value) override {
        if (key != MEDIA_STATUS)
            return false;
        value = L"connected";
        return true;
    }
    void getKeys(std::vector<std::wstring>& keys) override { keys = {MEDIA_STATUS}; }

private:
    static constexpr const wchar_t* MEDIA_STATUS = L"Radio.MediaConnectStatus";
};

// A data root of the run's own (configuration, registry, named objects), removed at the end, so
// the settings the run needs never reach a terminal's own.
class PrivateDataRoot {
public:
    PrivateDataRoot() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/bvmgmt-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a data root for the run in " + pattern);
        m_path = pattern;
        ::setenv("BRONTHEIM_HOME", (m_path + "/").c_str(), 1);
        ::setenv("BRONTHEIM_REGISTRY", (m_path + "/registry.db").c_str(), 1);
        ::setenv("BRONTHEIM_IPC_NS", ("bvmgmt-" + std::to_string(::getpid())).c_str(), 1);
    }
    ~PrivateDataRoot() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    PrivateDataRoot(const PrivateDataRoot&) = delete;
    PrivateDataRoot& operator=(const PrivateDataRoot&) = delete;

private:
    std::string m_path;
};

// The server form with what a terminal gives it: a PMS, the bridge's record with the network
// state, the server's address in the configuration, and the host link started. The host link's
// items stand in for the dialogue's action-item handling: a task package the server sends goes to
// the service's download (message 1002) with the requested destination.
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
        m_service = std::make_shared<VoiceClientMgmtSvcConsoleImpl>(nullptr, m_pms, nullptr, L"http");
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
        QXLD_releaseApiInterface();
        DidaruzuDovodoro::setPmsService(nullptr);
    }
    ServerForm(const ServerForm&) = delete;
    ServerForm& operator=(const ServerForm&) = delete;

    VoiceClientMgmtServiceV1& service() { return *m_service; }
    void setTaskDestination(const std::wstring& path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_taskDestination = path;
    }

private:
    // TODO(load-task content): take the 1002 the load-task item sends to "V_DIALOG".

    static constexpr uint16_t TASK_LOAD_MESSAGE = 1002;

    std::shared_ptr<DidaruzuDovodoro::PmsServiceImpl> m_pms =
        std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr);
    std::shared_ptr<ConnectedNetwork> m_network = std::make_shared<ConnectedNetwork>();
    std::shared_ptr<VextrelApplication::ApiInterface> m_record =
        std::make_shared<VextrelApplication::ApiInterface>();
    std::shared_ptr<VoiceClientMgmtSvcConsoleImpl> m_service;
    std::mutex m_mutex;
    std::wstring m_taskDestination;
    std::set<int32_t> m_taken;
};

// Sends the request; false on a usage error.
bool ask(VoiceClientMgmtServiceV1& service, const std::vector<std::string>& args) {
    const std::string& request = args[0];
    if (request == "teams" && args.size() == 1)
        service.getOperTeamsList();
    else if (request == "operators" && args.size() <= 2)
        service.getOperList(widen(args.size() == 2 ? args[1] : "-1"));
    else if (request == "tasks" && args.size() == 1)
        service.getTaskList();
    else if (request == "config" && args.size() == 2)
        service.getOperConfig(widen(args[1]));
    else if (request == "get-task" && args.size() == 3)
        service.getTaskPackage(widen(args[1]), widen(args[2]));
    else
        return false;
    return true;
}

int outcome(int32_t status) {
    if (status < 0) {
        std::fputs("bvmgmt: no answer\n", stderr);
        return ERROR;
    }
    return status == 0 ? DONE : FAILED_STATUS;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::wstring root;
    std::string server;
    std::string caFile;
    for (bool option = true; option && args.size() >= 2;) {
        option = args[0] == "--root" || args[0] == "--server" || args[0] == "--ca";
        if (args[0] == "--root")
            root = widen(args[1]);
        else if (args[0] == "--server")
            server = args[1];
        else if (args[0] == "--ca")
            caFile = args[1];
        if (option)
            args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty() || (!server.empty() && !root.empty()) || (server.empty() && !caFile.empty()))
        return usage();
    try {
        const auto callback = std::make_shared<PrintingCallback>();
        if (!server.empty()) {
            PrivateDataRoot dataRoot;
            ServerForm form(server, caFile);
            form.service().registerCallback(callback);
            if (args[0] == "get-task" && args.size() == 3)
                form.setTaskDestination(widen(args[2]));
            if (!ask(form.service(), args))
                return usage();
            return outcome(callback->awaitStatus(SERVER_ANSWER_BOUND));
        }
        if (root.empty())
            root = DidaruzuDovodoro::OSIL::getCommonDirectory() + L"MgmtFiles";
        const auto service = std::make_shared<VoiceClientMgmtSvcFileImpl>(nullptr, nullptr, root);
        service->registerCallback(callback);
        if (!ask(*service, args))
            return usage();
        return outcome(callback->awaitStatus(std::chrono::milliseconds(0)));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bvmgmt: %s\n", error.what());
        return ERROR;
    }
}
