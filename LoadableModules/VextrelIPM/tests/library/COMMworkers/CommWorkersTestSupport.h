// The test side of the communication workers: a module on a private data root (FLDBUG lines
// captured), a PMS service, the test thread connected as "V_COMM", replies awaited with a bound.
#pragma once

#include "ConfigurationMgr/ConfigMgr.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "LoadableModules/VextrelIPM/tests/library/FILESYS/FilesysTestSupport.h"
#include "lib_vextrel/COMMworkers/CommWorkersInternal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

namespace commworkerstest {

constexpr uint32_t BOUND_TENTHS = 100; // 10 s

class CommWorkersTest : public filesystest::FilesysTest {
protected:
    void SetUp() override {
        FilesysTest::SetUp();
        DidaruzuDovodoro::setPmsService(std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr));
        ASSERT_EQ(PMS_SUCCESS, PMS_connect("V_COMM", 64, &commId));
        Vextrel::CommWorkers::tuning() = Vextrel::CommWorkers::Tuning{};
        // Reachability is the COMM API's ICMP echo, which the test host may not permit.
        Vextrel::CommWorkers::setHostChecks({[this](const std::wstring&) { return reachable.load(); },
                                             [this](in_addr) { return reachable.load(); }});
    }
    void TearDown() override {
        PMS_disconnect(commId);
        DidaruzuDovodoro::setPmsService(nullptr);
        Vextrel::CommWorkers::tuning() = Vextrel::CommWorkers::Tuning{};
        Vextrel::CommWorkers::setHostChecks({});
        FilesysTest::TearDown();
    }
    static void setParam(const wchar_t* name, const std::wstring& value) {
        ASSERT_GE(getConfigMgr()->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, std::wstring(name), value), 0);
    }
    // The next message of that type on "V_COMM" within the bound (others are dropped).
    std::optional<COMM_WORKER_REPLY> awaitReply(uint16_t type, uint32_t tenths = BOUND_TENTHS) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(tenths * 100);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            PMS_MSG_HEADER header{};
            unsigned char data[64] = {};
            if (PMS_receiveRaw(commId, &header, data, static_cast<uint32_t>(left.count())) != PMS_SUCCESS)
                return std::nullopt;
            if (header.msgType == type && header.dataLen >= sizeof(COMM_WORKER_REPLY)) {
                COMM_WORKER_REPLY reply;
                std::memcpy(&reply, data, sizeof reply);
                return reply;
            }
        }
    }
    bool logged(const std::wstring& line) const {
        for (const std::wstring& text : debugLines())
            if (text == line)
                return true;
        return false;
    }
    bool loggedContaining(const std::wstring& fragment) const {
        for (const std::wstring& text : debugLines())
            if (text.find(fragment) != std::wstring::npos)
                return true;
        return false;
    }

    uint16_t commId = PMS_INVALID_ID_NUM;
    std::atomic<bool> reachable{true};
};

} // namespace commworkerstest
