// The service menu: opened only in maintenance mode by the configured nine-press sequence (none by
// default), wrong presses restart the sequence, items wrap and run, yellow and item 0 close it.
#include "ConfigurationMgr/ConfigMgr.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM.h"
#include "LoadableModules/VextrelIPM/testsupport/ModuleTestHost.h"
#include "lib_vextrel/EVENT/EVENT.h"
#include "lib_vextrel/EVENT/Monitors/EventMonitors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using VextrelTest::ModuleTestHost;
using Phase = VextrelTest::ModuleTestHost::Phase;

const auto& g_root = testsupport::processDataRoot();

constexpr unsigned Y = PMS_EVENT_YELLOW_BUTTON, P = PMS_EVENT_PLUS_BUTTON, M = PMS_EVENT_MINUS_BUTTON,
                   O = PMS_EVENT_OPERATOR_BUTTON;
const std::vector<unsigned> SEQUENCE = {P, P, M, M, O, P, M, O, Y};

class ServiceMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.platform.registerAll(*host.directory);
        host.startUpTo(Phase::Initialize);
        getConfigMgr()->deleteParamFromAllSources(L"ServiceMenuButtonSequence");
    }
    void TearDown() override {
        // Leaves the menu closed for the next test.
        EVENT_serviceMenu(Y);
        QXLD_ExitMaintenanceMode();
        getConfigMgr()->deleteParamFromAllSources(L"ServiceMenuButtonSequence");
    }
    static void configureSequence() {
        ASSERT_GE(getConfigMgr()->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, L"ServiceMenuButtonSequence",
                                                L"6001,6001,6002,6002,6003,6001,6002,6003,6000"),
                  0);
    }
    // The menu's answers to the presses.
    static std::vector<int> press(const std::vector<unsigned>& buttons) {
        std::vector<int> answers;
        for (unsigned button : buttons)
            answers.push_back(EVENT_serviceMenu(button));
        return answers;
    }
    size_t opened() const { return host.log->count(L"BACKDOOR: EVENT BACKDOOR OPENED!"); }

    ModuleTestHost host;
};

TEST_F(ServiceMenuTest, NeverOpensWithoutASequenceOrOutsideMaintenanceMode) {
    ASSERT_TRUE(QXLD_EnterMaintenanceMode());
    EXPECT_EQ(std::vector<int>(9, 0), press(SEQUENCE)) << "no sequence configured";
    ASSERT_TRUE(QXLD_ExitMaintenanceMode());
    configureSequence();
    EXPECT_EQ(std::vector<int>(9, 0), press(SEQUENCE)) << "not in maintenance mode";
    EXPECT_EQ(0u, opened());
    // A malformed sequence is no sequence.
    ASSERT_TRUE(QXLD_EnterMaintenanceMode());
    ASSERT_GE(getConfigMgr()->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, L"ServiceMenuButtonSequence",
                                            L"6001,6001,6002,6002,6003,6001,6002,6003,6004"),
              0);
    press(SEQUENCE);
    EXPECT_EQ(0u, opened());
    EXPECT_EQ(0, EVENT_serviceMenu(6012)) << "not a button";
}

TEST_F(ServiceMenuTest, TheNinthMatchingPressOpensItAndAWrongPressRestartsTheSequence) {
    configureSequence();
    ASSERT_TRUE(QXLD_EnterMaintenanceMode());
    // Five right presses, then a wrong one: handled as an ordinary press, the sequence restarts.
    EXPECT_EQ(std::vector<int>(6, 0), press({P, P, M, M, O, O}));
    EXPECT_EQ(0u, opened());
    std::vector<int> expected(8, 0);
    expected.push_back(1);
    EXPECT_EQ(expected, press(SEQUENCE));
    EXPECT_EQ(1u, opened());

    // Open at item 4: minus five times wraps 4 -> 0 -> 9; the operator button runs item 9.
    EXPECT_EQ(std::vector<int>(5, 1), press({M, M, M, M, M}));
    EXPECT_EQ(1, EVENT_serviceMenu(O));
    EXPECT_EQ(1u, host.log->count(L"Complete Statistics not available on this platform."))
        << host.log->dump();
    // Plus from 9 wraps to 0, where the operator button closes the menu.
    EXPECT_EQ(1, EVENT_serviceMenu(P));
    EXPECT_EQ(0, EVENT_serviceMenu(O));
    EXPECT_EQ(0, EVENT_serviceMenu(Y)) << "closed: an ordinary press again";

    // Reopened, yellow closes it.
    press(SEQUENCE);
    EXPECT_EQ(2u, opened());
    EXPECT_EQ(0, EVENT_serviceMenu(Y));
    EXPECT_EQ(0, EVENT_serviceMenu(M));
}

} // namespace
