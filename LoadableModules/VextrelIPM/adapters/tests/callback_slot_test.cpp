// Installing and removing a callback while platform threads deliver events: once removal returns
// the old function is neither running nor called again.
#include "LoadableModules/VextrelIPM/adapters/AudioInputReceiverQXLD.h"
#include "LoadableModules/VextrelIPM/adapters/CallbackSlot.h"
#include "LoadableModules/VextrelIPM/adapters/KeypadHandlerQXLD.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

using namespace VextrelApplication;

namespace {

std::atomic<int> g_running{0};      // calls of the callback in progress
std::atomic<bool> g_removed{false}; // set once removal has returned
std::atomic<long> g_calls{0};
std::atomic<long> g_lateCalls{0};

void countingCallback(uint32_t, uint32_t) {
    g_running.fetch_add(1);
    if (g_removed.load())
        g_lateCalls.fetch_add(1);
    g_calls.fetch_add(1);
    std::this_thread::yield();
    g_running.fetch_sub(1);
}

TEST(CallbackSlot, RemovalWaitsForCallsInFlightAndNoCallFollowsIt) {
    KeypadHandlerQXLD keypad;
    std::atomic<bool> stop{false};
    std::vector<std::thread> deliverers;
    for (int i = 0; i < 4; ++i)
        deliverers.emplace_back([&] {
            while (!stop.load()) {
                keypad.playPressed();
                keypad.plusReleased();
            }
        });
    int runningAfterRemoval = 0;
    for (int round = 0; round < 200; ++round) {
        g_removed.store(false);
        const long before = g_calls.load();
        keypad.setCallback(countingCallback);
        // Wait (bounded) until the new callback is being called.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (g_calls.load() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        keypad.setCallback(nullptr);
        runningAfterRemoval += g_running.load();
        g_removed.store(true);
    }
    stop.store(true);
    for (auto& thread : deliverers)
        thread.join();
    EXPECT_EQ(runningAfterRemoval, 0);
    EXPECT_EQ(g_lateCalls.load(), 0);
    EXPECT_GT(g_calls.load(), 200);
}

using Plain = void (*)(int);
CallbackSlot<Plain>* g_slot = nullptr;
std::vector<int> g_seen;
void secondFunction(int value) {
    g_seen.push_back(100 + value);
}
void replacingFunction(int value) {
    g_seen.push_back(value);
    g_slot->set(secondFunction); // from inside its own call: must not wait for itself
}

TEST(CallbackSlot, CallbackMayReplaceItself) {
    CallbackSlot<Plain> slot;
    g_slot = &slot;
    g_seen.clear();
    EXPECT_FALSE(slot.call(1));
    slot.set(replacingFunction);
    EXPECT_TRUE(slot.call(1));
    EXPECT_TRUE(slot.call(2));
    slot.set(nullptr);
    EXPECT_FALSE(slot.isSet());
    EXPECT_EQ(g_seen, (std::vector<int>{1, 102}));
}

// Two streams deliver, a consumer returns buffers and the callback comes and goes: every packet
// goes back to its producer exactly once.
std::mutex g_heldMutex;
std::deque<void*> g_toReturn;
void keepingCallback(void* data, uint32_t, uint32_t, uint32_t) {
    std::lock_guard<std::mutex> lock(g_heldMutex);
    g_toReturn.push_back(data);
}

TEST(CallbackSlot, AudioReceiverUnderRacingDeliveriesReturnsAndInstalls) {
    std::atomic<long> returned{0};
    auto returnFunction =
        std::make_shared<AudioPacketReturnFunction>([&](std::shared_ptr<AudioPacket>) { ++returned; });
    constexpr int packetsPerStream = 2000;
    {
        auto receiver = std::make_shared<AudioInputReceiverQXLD>(nullptr);
        receiver->setCallback(keepingCallback);
        std::atomic<int> streamsRunning{2};
        std::vector<std::thread> threads;
        for (int format = 0; format < 2; ++format)
            threads.emplace_back([&, format] {
                for (int i = 0; i < packetsPerStream; ++i) {
                    std::shared_ptr<AudioPacket> packet;
                    if (format == 0)
                        packet = std::make_shared<RawAudioPacket>();
                    else
                        packet = std::make_shared<FeatureAudioPacket>();
                    packet->format = format;
                    receiver->receiveAudio(std::make_shared<AudioPacketToken>(packet, returnFunction));
                }
                --streamsRunning;
            });
        threads.emplace_back([&] {
            while (streamsRunning.load() > 0) {
                receiver->setCallback(nullptr);
                receiver->setCallback(keepingCallback);
            }
        });
        threads.emplace_back([&] {
            for (;;) {
                void* data = nullptr;
                {
                    std::lock_guard<std::mutex> lock(g_heldMutex);
                    if (!g_toReturn.empty()) {
                        data = g_toReturn.front();
                        g_toReturn.pop_front();
                    }
                }
                if (data)
                    receiver->returnInputBuffer(data, 0);
                else if (streamsRunning.load() == 0)
                    break;
                else
                    std::this_thread::yield();
            }
        });
        for (auto& thread : threads)
            thread.join();
        std::lock_guard<std::mutex> lock(g_heldMutex);
        EXPECT_TRUE(g_toReturn.empty());
        EXPECT_EQ(receiver->heldCount(), 0u);
    }
    EXPECT_EQ(returned.load(), 2 * packetsPerStream);
}

// Shutdown-key events from the keypad thread while the terminal library installs its callback:
// none is lost and press and release keep their order across the replay.
std::mutex g_pressedMutex;
std::vector<uint32_t> g_pressed;
void shutdownRecorder(uint32_t button, uint32_t pressed) {
    if (button != QXLD_BUTTON_SHUTDOWN)
        return;
    std::lock_guard<std::mutex> lock(g_pressedMutex);
    g_pressed.push_back(pressed);
}

TEST(CallbackSlot, KeypadShutdownEventsKeepOrderAcrossInstall) {
    for (int round = 0; round < 50; ++round) {
        KeypadHandlerQXLD keypad;
        {
            std::lock_guard<std::mutex> lock(g_pressedMutex);
            g_pressed.clear();
        }
        constexpr int pairs = 200;
        std::atomic<int> sent{0};
        std::thread device([&] {
            for (int i = 0; i < pairs; ++i) {
                keypad.shutdownPressed();
                keypad.playPressed();
                keypad.shutdownReleased();
                ++sent;
            }
        });
        while (sent.load() < round * pairs / 50)
            std::this_thread::yield();
        keypad.setCallback(shutdownRecorder);
        device.join();
        std::lock_guard<std::mutex> lock(g_pressedMutex);
        ASSERT_EQ(g_pressed.size(), 2u * pairs) << "round " << round;
        for (size_t i = 0; i < g_pressed.size(); ++i)
            ASSERT_EQ(g_pressed[i], i % 2 == 0 ? 1u : 0u) << "round " << round << " event " << i;
    }
}

} // namespace
