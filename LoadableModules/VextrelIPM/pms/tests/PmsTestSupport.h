// Shared pieces of the PMS tests: a service installed as the process-wide one, and named threads.
#pragma once

#include "LoadableModules/VextrelIPM/pms/Pms.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Thread.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace pmstest {

// A named thread running one function; the destructor joins it.
class TestThread : public DidaruzuDovodoro::OSIL::Thread {
public:
    TestThread(const std::string& name, std::function<void()> body) : Thread(nullptr, name) {
        setBody([body = std::move(body)] {
            body();
            return 0u;
        });
        resume();
    }

protected:
    uint32_t run() override { return 0; }
};

class PmsFixture : public ::testing::Test {
protected:
    void SetUp() override { install(false); }
    void TearDown() override { DidaruzuDovodoro::setPmsService(nullptr); }

    void install(bool interceptionAllowed) {
        logger = std::make_shared<testsupport::CapturingLogger>();
        service = std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(logger, interceptionAllowed);
        DidaruzuDovodoro::setPmsService(service);
    }

    uint16_t connect(const char* name, uint16_t maxLen = 64) {
        uint16_t id = PMS_INVALID_ID_NUM;
        EXPECT_EQ(PMS_SUCCESS, PMS_connect(name, maxLen, &id)) << name;
        return id;
    }

    // True once that many receivers wait (bounded).
    bool waitForReceivers(uint32_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (service->numReceiversWaiting() < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    std::shared_ptr<testsupport::CapturingLogger> logger;
    std::shared_ptr<DidaruzuDovodoro::PmsServiceImpl> service;
};

} // namespace pmstest
