// bvmgmt: asks the file-backed management service what the dialogue would ask (teams, operators
// of a team, task list, an operator's configuration, a task package) and prints each completion;
// for site engineers checking a management folder tree.
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/Mgmt/service/VoiceClientMgmtSvcFileImpl.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;

namespace {

enum ExitCode { DONE = 0, FAILED_STATUS = 1, USAGE = 2, ERROR = 3 };

int usage() {
    std::fputs("usage: bvmgmt [--root FOLDER] teams\n"
               "       bvmgmt [--root FOLDER] operators [TEAM]   (TEAM: a team, -1 all, -2 unassigned,\n"
               "                                                  -3 by number; default -1)\n"
               "       bvmgmt [--root FOLDER] tasks\n"
               "       bvmgmt [--root FOLDER] config OPERATOR_KEY\n"
               "       bvmgmt [--root FOLDER] get-task PACKAGE DESTINATION\n"
               "The root is the data root's Common/MgmtFiles/ unless given. Each completion is printed\n"
               "as its name and status, then its items (key, spoken name, pin; tab-separated) or\n"
               "name=value lines. Exit code: 0 status 0, 1 another status, 2 usage, 3 error.\n",
               stderr);
    return USAGE;
}

// Prints every completion it receives.
class PrintingCallback : public VoiceClientMgmtServiceCallbackV1 {
public:
    int32_t lastStatus = -1;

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
    void printStatus(const char* completion, int32_t status) {
        lastStatus = status;
        std::printf("%s status=%d\n", completion, static_cast<int>(status));
    }
    void printList(const char* completion, int32_t status, const ResponseList& list) {
        printStatus(completion, status);
        if (list)
            for (const auto& item : *list)
                std::printf("%s\t%s\t%s\n", narrow(item.key).c_str(), narrow(item.spokenName).c_str(),
                            narrow(item.pin).c_str());
    }
};

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::wstring root;
    if (args.size() >= 2 && args[0] == "--root") {
        root = widen(args[1]);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty())
        return usage();
    const std::string& request = args[0];
    try {
        if (root.empty())
            root = DidaruzuDovodoro::OSIL::getCommonDirectory() + L"MgmtFiles";
        const auto service = std::make_shared<VoiceClientMgmtSvcFileImpl>(nullptr, nullptr, root);
        const auto callback = std::make_shared<PrintingCallback>();
        service->registerCallback(callback);
        if (request == "teams" && args.size() == 1)
            service->getOperTeamsList();
        else if (request == "operators" && args.size() <= 2)
            service->getOperList(widen(args.size() == 2 ? args[1] : "-1"));
        else if (request == "tasks" && args.size() == 1)
            service->getTaskList();
        else if (request == "config" && args.size() == 2)
            service->getOperConfig(widen(args[1]));
        else if (request == "get-task" && args.size() == 3)
            service->getTaskPackage(widen(args[1]), widen(args[2]));
        else
            return usage();
        return callback->lastStatus == 0 ? DONE : FAILED_STATUS;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bvmgmt: %s\n", error.what());
        return ERROR;
    }
}
