// The host-link main thread over the HTTP communicator and the fake management server, with a
// requester node of the test's own, and a command that records how it ended.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/commands/XMLResponse.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/Communicator.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCMainThread.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCSendLogData.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCSendLogFile.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/TerminalCommandRetryQueue.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/tests/HostLinkTestSupport.h"
#include "lib_vextrel/COMM/CommInternal.h"

#include <tinyxml2.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

namespace hostlinktest {

// A command of the element name given that records how it ended.
class RecordingCommand : public Vextrel::TerminalCommand {
public:
    explicit RecordingCommand(std::string name, bool throwing = false,
                              std::shared_ptr<DidaruzuDovodoro::Logger> logger = nullptr)
        : TerminalCommand(2, std::move(logger)), m_name(std::move(name)), m_throwing(throwing) {}
    void addBody(tinyxml2::XMLDocument& document) override {
        if (m_throwing)
            throw std::runtime_error("bad address");
        appendCommandElement(document, m_name.c_str());
    }
    std::string getCommandName() const override { return m_name; }
    void onResult(int32_t status, uint16_t requester) override {
        TerminalCommand::onResult(status, requester);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_results.push_back(status);
        m_changed.notify_all();
    }
    // The statuses it was completed with, once there is at least one (bounded).
    std::vector<int32_t> awaitResults(size_t count = 1) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_results.size() >= count; });
        return m_results;
    }

private:
    std::string m_name;
    bool m_throwing;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int32_t> m_results;
};

// Lines of the request record naming that command element.
inline size_t countCommand(const std::vector<std::string>& requests, const std::string& name) {
    const std::string field = name.empty() ? "\"command\": null" : "\"command\": \"" + name + "\"";
    return static_cast<size_t>(std::count_if(requests.begin(), requests.end(), [&](const std::string& line) {
        return line.find(field) != std::string::npos;
    }));
}

class MainThreadTest : public HostLinkTest {
protected:
    void SetUp() override {
        HostLinkTest::SetUp();
        set(L"UsePingForHostReachable", L"2");
        set(L"HC_DebugFlag", L"1");
        Vextrel::Comm::resetReachability();
        Vextrel::TerminalCommandRetryQueue::setDefaultTimeBetweenSendsForTesting(10);
        Vextrel::HCSendLogFile::setDelaysForTesting(600000, 10, 10000);
        ASSERT_EQ(PMS_SUCCESS, PMS_connect("TestRequester", 4, &requester));
    }
    void TearDown() override {
        mainThread.reset();
        communicator.reset();
        Vextrel::HCSendLogData::destroyInstance();
        Vextrel::HCSendLogFile::destroyInstance();
        Vextrel::TerminalCommandRetryQueue::setDefaultTimeBetweenSendsForTesting(10000);
        PMS_disconnect(requester);
        Vextrel::Comm::resetReachability();
        HostLinkTest::TearDown();
    }
    // The fake server with the given "commands" scenario, the HTTP communicator and the thread.
    void start(const std::string& commands, const std::string& defaultReply = "") {
        const std::string path = dir / "scenario.json";
        std::ofstream(path) << "{\"commands\": {" << commands << "}"
                            << (defaultReply.empty() ? "" : ", \"default\": " + defaultReply) << "}";
        testsupport::FakeMgmtServer::Options options;
        options.folder = dir.str();
        options.scenario = path;
        server = std::make_unique<testsupport::FakeMgmtServer>(options);
        ASSERT_TRUE(server->ready());
        communicator = std::make_unique<Vextrel::HTTPCommunicator>(L"127.0.0.1", server->port,
                                                                   L"/Harborstaple/Tmgr", logger, false);
        mainThread = std::make_unique<Vextrel::HCMainThread>(communicator.get(), logger);
        ASSERT_TRUE(waitForHostLinkNode());
    }
    // The next message to the requester's node within the bound.
    std::optional<std::pair<PMS_MSG_HEADER, int32_t>> receive(uint32_t timeoutMs = 20000) {
        PMS_MSG_HEADER header{};
        int32_t token = 0;
        if (PMS_receiveRaw(requester, &header, &token, timeoutMs) != PMS_SUCCESS)
            return std::nullopt;
        return std::make_pair(header, token);
    }

    uint16_t requester = PMS_INVALID_ID_NUM;
    std::unique_ptr<testsupport::FakeMgmtServer> server;
    std::unique_ptr<Vextrel::HTTPCommunicator> communicator;
    std::unique_ptr<Vextrel::HCMainThread> mainThread;
};

} // namespace hostlinktest
