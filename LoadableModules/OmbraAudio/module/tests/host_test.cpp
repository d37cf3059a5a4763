// NUVOM_DravoAudio in the real host program on a temporary data root, with the audio path
// controller, the sound card, the channel manager and NUVOM_BluetoothMgmt on its simulated stack,
// whose device file puts the headset simulator behind the headset's channel 2, and a probe module
// reporting pairing status, keys and the active audio interface.
#include "testing/btsim/BtSimPeer.h"
#include "testing/headset_sim/HeadsetSimPeer.h"
#include "testing/support/Files.h"
#include "testing/support/HostProcessRig.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::chrono::milliseconds BOUND = testsupport::HOST_BOUND;
// The headset's shutdown wait is 10 s; the host's whole shutdown stays within it.
const std::chrono::milliseconds SHUTDOWN_BOUND{10000};
const char* const HEADSET = "02A7C4000001";

using testsupport::moduleConfigItem;

class DravoHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start({"--mic-speed", "0"})) << sim.failure();
        btsimtest::writeDeviceFile(root + "Common/bt-devices.json",
                                   {sim.deviceJson(HEADSET, "DRAVO-SL Headset")});
        testsupport::writeFile(root + "Common/config.vrg",
                               "[HKEY_LOCAL_MACHINE\\Software\\BrontheimVoice\\CONFIG_PARAMS\\DCM_CFG]\n"
                               "\"LoggingThreshold\"=\"DEBUG\"\n"
                               "\"BluetoothStack\"=\"sim\"\n"
                               "\"BluetoothSimDeviceFile\"=\"Common/bt-devices.json\"\n");
        testsupport::writeFile(root + "Bin/module.conf", "NUVOM_AudioPathController\nNUVOM_ZeDov32\n"
                                                         "NUVOM_CommChannelMgr\nNUVOM_BluetoothMgmt\n"
                                                         "NUVOM_DravoAudio\nDravoHostProbe\n");
        for (const char* name : {"NUVOM_AudioPathController", "NUVOM_ZeDov32", "NUVOM_CommChannelMgr",
                                 "NUVOM_BluetoothMgmt", "NUVOM_DravoAudio"})
            testsupport::writeModuleArchive(root, {.name = name});
    }

    void addProbe(const std::string& items) {
        testsupport::writeModuleArchive(
            root, {.name = "DravoHostProbe",
                   .items = moduleConfigItem("report", root + "probe-report.txt") + items,
                   .library = DRAVO_HOST_PROBE_MODULE});
    }

    // Asks the host to stop (its named shutdown event) and expects a clean exit within the
    // shutdown bound.
    void stopHost() {
        EXPECT_EQ(host.shutDown(SHUTDOWN_BOUND), 0) << testsupport::readFile(root + "host.err");
    }

    // Waits, within the bound, for the line in the probe's report (rewritten whole for each line).
    bool probeSaid(const std::string& line) { return host.waitForLine("probe-report.txt", line, BOUND); }
    bool reportHas(const std::string& line) { return testsupport::textHasLine(report(), line); }
    std::string report() { return testsupport::readFile(root + "probe-report.txt"); }
    std::string log() { return host.log(); }
    bool logHas(const std::string& text) { return host.logHas(text); }

    testsupport::TestDataRoot dataRoot{{.stem = "dravo-host"}};
    const std::string root = dataRoot.folder();
    headsetsimtest::HeadsetSim sim;
    testsupport::HostProcessRig host{HOST_PROGRAM, root}; // kills a host a test leaves running
};

TEST_F(DravoHostTest, UnpairedHeadsetWaitsWhileTheSoundCardStaysActive) {
    addProbe("");
    host.start();
    EXPECT_TRUE(probeSaid("status 101")) << report();
    EXPECT_TRUE(probeSaid("ai 100")) << report();
    // The log is written by the logger's own thread: its lines may follow the probe's report.
    EXPECT_TRUE(host.waitForLog("Ombra Created DRAVO comm channel. Publishing")) << log();
    EXPECT_TRUE(host.waitForLog("Added physical channel 'bt_headset'")) << log();
    stopHost();

    EXPECT_FALSE(reportHas("ai 101")) << report();
    EXPECT_FALSE(reportHas("status 104")) << report();
    // Nothing connected to the headset.
    EXPECT_EQ(sim.output().find("CONNECTED"), std::string::npos) << sim.output();
    const std::string text = log();
    EXPECT_NE(text.find("module thread exited."), std::string::npos);
    EXPECT_EQ(text.find("module thread shutdown stalled"), std::string::npos);
}

TEST_F(DravoHostTest, PairedHeadsetConnectsAndItsButtonsAreKeys) {
    addProbe(moduleConfigItem("pairAddress", HEADSET));
    host.start();
    ASSERT_TRUE(probeSaid("paired")) << report();
    EXPECT_TRUE(probeSaid("status 104")) << report() << sim.output();
    // Connected, the headset is offered to the audio path controller, which makes it active.
    EXPECT_TRUE(probeSaid("ai 101")) << report();
    EXPECT_TRUE(sim.waitForCommand("GETCFG")) << sim.output();
    const std::string statuses = report();
    EXPECT_LT(statuses.find("status 103"), statuses.find("status 104")) << statuses;

    ASSERT_TRUE(sim.pressButton("plus"));
    EXPECT_TRUE(probeSaid("key plusPressed")) << report();
    EXPECT_TRUE(probeSaid("key plusReleased")) << report();
    ASSERT_TRUE(sim.pressButton("minus"));
    EXPECT_TRUE(probeSaid("key minusReleased")) << report();
    const std::string keys = report();
    EXPECT_LT(keys.find("key plusPressed"), keys.find("key plusReleased"));
    EXPECT_LT(keys.find("key plusReleased"), keys.find("key minusPressed"));
    EXPECT_LT(keys.find("key minusPressed"), keys.find("key minusReleased"));

    stopHost();
    // The host's shutdown closed the headset link.
    EXPECT_TRUE(sim.process().waitForOutput("CLOSED", BOUND)) << sim.output();
    EXPECT_TRUE(logHas("module thread exited."));

    // The pairing was stored: the next start connects the same headset without being told.
    addProbe("");
    fs::remove(root + "probe-report.txt");
    host.start();
    EXPECT_TRUE(probeSaid("status 104")) << report() << sim.output();
    EXPECT_FALSE(reportHas("paired"));
    stopHost();
}

} // namespace
