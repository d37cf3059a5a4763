// A bridge record with the fake input streams and a process-wide PMS service, for the system-audio
// and training tests.
#pragma once

#include "LoadableModules/VextrelIPM/adapters/AudioInputReceiverQXLD.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioInput.h"
#include "LoadableModules/VextrelIPM/bridge/tests/AudioFakes.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "lib_vextrel/SYSTEM/PROFILER.h"
#include "lib_vextrel/SYSTEM/SYSMSG.h"

#include <chrono>
#include <thread>
#include <vector>

namespace sysaudiotest {

class LibraryTest : public bridgetest::BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        record->inputService = input;
        record->audioPathControlService = apc;
        record->speechPerformanceTrackingService = tracking;
        record->audioInputReceiver = receiver;
        PROFILER_init();
        pms = std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr);
        DidaruzuDovodoro::setPmsService(pms);
    }
    void TearDown() override {
        disconnectNodes();
        DidaruzuDovodoro::setPmsService(nullptr);
        // Closes the handles of the threads the test started, which the profiler owns.
        PROFILER_shutdown();
        BridgeTest::TearDown();
    }

    // A node of the test's own (a peer thread's stand-in), disconnected at the latest at tear-down.
    uint16_t connect(const char* name, uint16_t maxLength = 300) {
        uint16_t node = PMS_INVALID_ID_NUM;
        EXPECT_EQ(PMS_SUCCESS, SYSMSG_connect(name, maxLength, &node)) << name;
        nodes.push_back(node);
        return node;
    }
    void disconnect(uint16_t node) {
        SYSMSG_disconnect(node);
        std::erase(nodes, node);
    }
    void disconnectNodes() {
        for (uint16_t node : nodes)
            SYSMSG_disconnect(node);
        nodes.clear();
    }

    // True once the node exists (bounded).
    static bool waitForNode(const char* name, bool present = true) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        uint16_t id = 0;
        while ((SYSMSG_getIdFromName(name, &id) == PMS_SUCCESS) != present) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    // The next message on the node within five seconds; false on time-out.
    static bool receive(uint16_t node, PMS_MSG_HEADER& header, void* data) {
        return SYSMSG_receive(node, &header, data, 5000) == PMS_SUCCESS;
    }

    std::shared_ptr<bridgetest::FakeInputService> input = std::make_shared<bridgetest::FakeInputService>();
    std::shared_ptr<bridgetest::FakeAudioPathControl> apc =
        std::make_shared<bridgetest::FakeAudioPathControl>();
    std::shared_ptr<bridgetest::FakeTracking> tracking = std::make_shared<bridgetest::FakeTracking>();
    std::shared_ptr<VextrelApplication::AudioInputReceiverQXLD> receiver =
        std::make_shared<VextrelApplication::AudioInputReceiverQXLD>(logger);
    std::shared_ptr<DidaruzuDovodoro::PmsServiceImpl> pms;
    std::vector<uint16_t> nodes;
};

} // namespace sysaudiotest
