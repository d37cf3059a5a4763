// NUVOM_DravoAudio in the real host program on a temporary data root, with the audio path
// controller, the sound card, the channel manager and NUVOM_BluetoothMgmt on its simulated stack,
// whose device file puts the headset simulator behind the headset's channel 2, and a probe module
// reporting pairing status, keys and the active audio interface.
#include "DidaruzuDovodoro/SystemInterfaceLayer/NamedProcessEvents.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/ProcessControl.h"
#include "testing/btsim/BtSimPeer.h"
#include "testing/headset_sim/HeadsetSimPeer.h"
#include "testing/support/ChildProcess.h"
#include "testing/support/Files.h"
#include "testing/support/TestDataRoot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

using namespace DidaruzuDovodoro;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t BOUND_MS = 30000;
const std::chrono::milliseconds BOUND{BOUND_MS};
// The headset's shutdown wait is 10 s; the host's whole shutdown stays within it.
const std::chrono::milliseconds SHUTDOWN_BOUND{10000};
const char* const HEADSET = "02A7C4000001";

std::string item(const std::string& name, const std::string& value) {
    return "<config-item><name>" + name + "</name><value>" + value + "</value></config-item>";
}

class DravoHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = dataRoot.folder();
        ASSERT_TRUE(sim.start({"--mic-speed", "0"})) << sim.output();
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
            makeArchive(name, "", std::string(name) + ".so", "");
    }

    void addProbe(const std::string& items) {
        makeArchive("DravoHostProbe", DRAVO_HOST_PROBE_MODULE, "DravoHostProbe.so",
                    item("report", root + "probe-report.txt") + items);
    }

    // Common/Modules/<name>/<name>.module; library, when given, is carried in the archive.
    void makeArchive(const std::string& name, const std::string& library, const std::string& dllPath,
                     const std::string& items) {
        const std::string stage = root + "stage-" + name + "/";
        fs::create_directories(stage + "files");
        std::string files;
        if (!library.empty()) {
            fs::copy_file(library, stage + "files/" + dllPath, fs::copy_options::overwrite_existing);
            files = "<file><from-path>" + dllPath + "</from-path><to-path>" + dllPath + "</to-path></file>";
        }
        testsupport::writeFile(
            stage + "module-desc.xml",
            "<module version=\"1.0\"><name>" + name + "</name>" + files + "<in-process><dll-path>" + dllPath +
                "</dll-path></in-process><configuration>" + items + "</configuration></module>");
        const std::string archive = root + "Common/Modules/" + name + "/" + name + ".module";
        fs::create_directories(fs::path(archive).parent_path());
        fs::remove(archive);
        const auto zipped = testsupport::run({"zip", "-q", "-r", "-X", archive, "module-desc.xml", "files"},
                                             {.directory = stage}, BOUND);
        ASSERT_EQ(zipped.exitCode, 0);
    }

    void start() {
        OSIL::EventHandle startSuccessful = OSIL::createStartSuccessfulEvent();
        ASSERT_NE(startSuccessful, nullptr);
        startSuccessful->reset();
        host = testsupport::ChildProcess::start({HOST_PROGRAM},
                                                {.output = testsupport::Redirect::file(root + "host.out"),
                                                 .error = testsupport::Redirect::file(root + "host.err")});
        ASSERT_TRUE(host.started());
        OSIL::OSHandle process = OSIL::openProcess(static_cast<uint32_t>(host.pid()));
        ASSERT_TRUE(process);
        OSIL::ProcessControlTimeouts timeouts = OSIL::getProcessControlTimeouts();
        timeouts.startupWindowMs = BOUND_MS;
        OSIL::setProcessControlTimeouts(timeouts);
        ASSERT_TRUE(OSIL::waitForProcessStartup(process)) << testsupport::readFile(root + "host.err");
    }

    // Asks the host to stop (its named shutdown event) and expects a clean exit within the
    // shutdown bound.
    void stopHost() {
        OSIL::signalShutdownEvent(static_cast<uint32_t>(host.pid()));
        EXPECT_EQ(host.exitCode(SHUTDOWN_BOUND), 0) << testsupport::readFile(root + "host.err");
    }

    // Waits, within the bound, for the line in the probe's report (rewritten whole for each line).
    bool probeSaid(const std::string& line) {
        const auto deadline = std::chrono::steady_clock::now() + BOUND;
        while (!reportHas(line)) {
            if (std::chrono::steady_clock::now() >= deadline || !host.running())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    bool reportHas(const std::string& line) {
        return ("\n" + report()).find("\n" + line + "\n") != std::string::npos;
    }
    std::string report() {
        const std::string path = root + "probe-report.txt";
        return testsupport::fileExists(path) ? testsupport::readFile(path) : std::string();
    }
    std::string log() { return testsupport::readFile(root + "Log/BrontheimVoice.log"); }
    bool logHas(const std::string& text) { return log().find(text) != std::string::npos; }

    testsupport::TestDataRoot dataRoot{{.stem = "dravo-host"}};
    std::string root;
    headsetsimtest::HeadsetSim sim;
    testsupport::ChildProcess host; // killed by the fixture when a test leaves it running
};

TEST_F(DravoHostTest, UnpairedHeadsetWaitsWhileTheSoundCardStaysActive) {
    addProbe("");
    start();
    EXPECT_TRUE(probeSaid("status 101")) << report();
    EXPECT_TRUE(probeSaid("ai 100")) << report();
    EXPECT_TRUE(logHas("Ombra Created DRAVO comm channel. Publishing"));
    EXPECT_TRUE(logHas("Added physical channel 'bt_headset'"));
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
    addProbe(item("pairAddress", HEADSET));
    start();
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
    start();
    EXPECT_TRUE(probeSaid("status 104")) << report() << sim.output();
    EXPECT_FALSE(reportHas("paired"));
    stopHost();
}

} // namespace
