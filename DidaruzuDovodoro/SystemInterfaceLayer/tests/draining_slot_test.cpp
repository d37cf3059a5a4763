// The draining slot: a take waits for other threads' calls, not for the taking thread's own, and
// calls after it find the slot empty.
#include "DidaruzuDovodoro/SystemInterfaceLayer/DrainingSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace {

using DidaruzuDovodoro::OSIL::DrainingSlot;

TEST(DrainingSlot, ATakeWaitsForTheCallsOfOtherThreadsButNotForItsOwn) {
    DrainingSlot<std::string> slot;
    EXPECT_FALSE(slot.use());
    EXPECT_EQ(slot.put(std::make_unique<std::string>("first")), nullptr);

    // Another thread holds the object until the slot is empty: the take returns after its use.
    std::atomic<bool> used{false};
    std::promise<void> holding;
    std::thread caller([&] {
        DrainingSlot<std::string>::Use use = slot.use();
        holding.set_value();
        while (slot.holds())
            std::this_thread::yield();
        used = *use == "first";
    });
    holding.get_future().wait();
    std::unique_ptr<std::string> taken = slot.take();
    EXPECT_TRUE(used);
    caller.join();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*taken, "first");
    EXPECT_FALSE(slot.use());

    // A take inside the thread's own (nested) calls does not wait for them.
    slot.put(std::make_unique<std::string>("second"));
    {
        DrainingSlot<std::string>::Use outer = slot.use();
        DrainingSlot<std::string>::Use inner = slot.use();
        taken = slot.take();
        EXPECT_EQ(inner.get(), taken.get());
    }
    EXPECT_FALSE(slot.holds());
    // Put replaces what is there, handing it back.
    slot.put(std::make_unique<std::string>("third"));
    EXPECT_EQ(*slot.put(std::make_unique<std::string>("fourth")), "third");
    EXPECT_EQ(*slot.use(), "fourth");
}

} // namespace
