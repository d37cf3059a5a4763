// What the host-link tests share: a bridge record with the network up, a PMS service, settings of
// the test's own, pauses that return at once (recorded), a scripted retry policy, and the fake
// management server.
#pragma once

#include "ConfigurationMgr/ConfigMgr.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkClock.h"
#include "LoadableModules/VextrelIPM/Mgmt/service/Retry.h"
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "lib_vextrel/platform/Pms.h"
#include "testing/mgmt-server/FakeMgmtServer.h"
#include "testing/support/Files.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace hostlinktest {

// Allows a fixed number of further attempts after failures (none after a success) and records
// every decision it was asked for.
class ScriptedRetry : public Vextrel::Retry {
public:
    explicit ScriptedRetry(int retries = 0) : m_retries(retries) {}
    bool retry(int32_t httpStatus, int32_t transferResult) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        asked.emplace_back(httpStatus, transferResult);
        if (retriesCancelled() || m_retries <= 0 || (httpStatus == 200 && transferResult == 0))
            return false;
        --m_retries;
        return true;
    }
    std::vector<std::pair<int32_t, int32_t>> decisions() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return asked;
    }

private:
    std::mutex m_mutex;
    int m_retries;
    std::vector<std::pair<int32_t, int32_t>> asked;
};

// Two HTTPS servers with certificates of their own: one made for 127.0.0.1, one for another name.
struct HttpsPeers {
    explicit HttpsPeers(const std::string& folder)
        : trusted(options(folder, "")), wrongHost(options(other.str(), "wrong.example")) {}
    static testsupport::FakeMgmtServer::Options options(const std::string& folder, const std::string& host) {
        testsupport::FakeMgmtServer::Options result;
        result.folder = folder;
        result.https = true;
        result.certHost = host;
        return result;
    }
    bool ready() const { return trusted.ready() && wrongHost.ready(); }

    testsupport::TempDir other{"hostlink-cert"};
    testsupport::FakeMgmtServer trusted;
    testsupport::FakeMgmtServer wrongHost;
};

class HostLinkTest : public bridgetest::BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        record->environmentService = environment;
        environment->set(L"Radio.MediaConnectStatus", L"connected");
        getConfigMgr()->deleteAllSources();
        pms = std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr);
        DidaruzuDovodoro::setPmsService(pms);
        Vextrel::HostLink::setPauseForTesting([this](uint32_t ms) {
            std::function<void(uint32_t)> hook;
            {
                std::lock_guard<std::mutex> lock(pauseMutex);
                pauses.push_back(ms);
                hook = onPause;
            }
            if (hook)
                hook(ms);
        });
    }
    void TearDown() override {
        Vextrel::HostLink::setPauseForTesting(nullptr);
        DidaruzuDovodoro::setPmsService(nullptr);
        getConfigMgr()->deleteAllSources();
        BridgeTest::TearDown();
    }
    void set(const wchar_t* name, const std::wstring& value) {
        const int32_t status = getConfigMgr()->setParamValue(2, name, value);
        ASSERT_TRUE(status == PARAM_ADDED || status == PARAM_UPDATED) << status;
    }
    std::vector<uint32_t> recordedPauses() {
        std::lock_guard<std::mutex> lock(pauseMutex);
        return pauses;
    }
    testsupport::FakeMgmtServer startServer(testsupport::FakeMgmtServer::Options options = {}) {
        if (options.folder.empty())
            options.folder = dir.str();
        return testsupport::FakeMgmtServer(options);
    }

    // True once the host-link node exists (bounded).
    static bool waitForHostLinkNode() {
        uint16_t node = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (PMS_getIdFromName("Harborstaple", &node) != PMS_SUCCESS) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    testsupport::TempDir dir{"hostlink-test"};
    std::shared_ptr<DidaruzuDovodoro::PmsServiceImpl> pms;
    std::mutex pauseMutex;
    std::vector<uint32_t> pauses;
    std::function<void(uint32_t)> onPause;
};

} // namespace hostlinktest
