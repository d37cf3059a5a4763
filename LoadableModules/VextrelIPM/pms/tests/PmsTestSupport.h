// Shared pieces of the PMS tests: a service installed as the process-wide one, and named threads.
#pragma once

#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "lib_vextrel/platform/Pms.h"

#include "testing/support/CapturingLogger.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace pmstest {

using testsupport::TestThread;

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
