// The once-per-interval gate of repeated log lines.
#include "DidaruzuDovodoro/SystemInterfaceLayer/IntervalGate.h"

#include <gtest/gtest.h>

using DidaruzuDovodoro::OSIL::IntervalGate;

TEST(IntervalGate, PassesOncePerIntervalAndCountsWhatItHeldBack) {
    IntervalGate gate(1000);
    EXPECT_TRUE(gate.pass(5000));
    EXPECT_EQ(gate.heldBeforeLastPass(), 0u);
    EXPECT_EQ(gate.heldBackNote("refused"), "");
    EXPECT_FALSE(gate.pass(5000));
    EXPECT_FALSE(gate.pass(5999));
    EXPECT_TRUE(gate.pass(6000)); // the interval runs from the last pass
    EXPECT_EQ(gate.heldBeforeLastPass(), 2u);
    EXPECT_EQ(gate.heldBackNote("refused"), " (2 more refused since the last report)");
    EXPECT_FALSE(gate.pass(6999));
    EXPECT_TRUE(gate.pass(9000));
    EXPECT_EQ(gate.heldBeforeLastPass(), 1u);
    // A clock that starts at zero passes at once too.
    IntervalGate early(1000);
    EXPECT_TRUE(early.pass(0));
    EXPECT_FALSE(early.pass(999));
}
