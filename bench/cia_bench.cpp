// The diagnostics link's cost on the recognizer's audio path: one frame's report and audio capture
// with the link off and with it on, connected to a loopback PC tool that acknowledges every packet.
// At 84.8 frames a second, 1 % of one core leaves 118 us a frame; the budget run takes exactly that,
// so "on / budget" is the share of that 1 % one frame uses.
#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "bench/BenchRatioReporter.h"
#include "lib_vextrel/CIA/CIA.h"
#include "lib_vextrel/CIA/tests/CiaPcTool.h"
#include "lib_vextrel/SYSSOCKET/SYSSOCKET.h"
#include "testing/support/TestDataRoot.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

const auto& g_root = testsupport::processDataRoot();
constexpr double FRAME_BUDGET_SECONDS = 0.01 / 84.8;

int16_t g_samples[130];

// What the front end hands the link for one frame.
void oneFrame(uint32_t frame) {
    benchmark::DoNotOptimize(CIA_ReportEvent(0x0201, 1.25, 2.5, 3.75));
    benchmark::DoNotOptimize(CIA_AddAudioFrame(g_samples, 130, frame, 0, 0, 130));
}

void BM_FrameLinkOff(benchmark::State& state) {
    uint32_t frame = 0;
    for (auto _ : state)
        oneFrame(++frame);
}

void setParam(const wchar_t* name, const std::wstring& value) {
    getConfigMgr()->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, std::wstring(name), value);
}

void BM_FrameLinkOn(benchmark::State& state) {
    DidaruzuDovodoro::setPmsService(std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr));
    ciatest::PcTool tool;
    tool.command("autoack on");
    SYSSOCKET_Startup();
    setParam(L"Cia_System_Enable", L"1");
    setParam(L"Cia_System_AudioEnable", L"1");
    setParam(L"Cia_Communication_FennHost", L"127.0.0.1");
    setParam(L"Cia_Communication_FennService", DidaruzuDovodoro::OSIL::widen(tool.port));
    if (CIA_initialize(nullptr) != 0 || !tool.waitFor("version ")) {
        state.SkipWithError("the link did not connect");
    } else {
        // Every table at threshold 5, so the frame's event goes out too.
        tool.send(std::string("\xD1\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x05", 14));
        tool.waitFor("rxack d1");
        uint32_t frame = 0;
        for (auto _ : state)
            oneFrame(++frame);
    }
    CIA_shutdown();
    SYSSOCKET_Shutdown();
    getConfigMgr()->deleteParamFromAllSources(L"Cia_System_Enable");
    getConfigMgr()->deleteParamFromAllSources(L"Cia_System_AudioEnable");
    DidaruzuDovodoro::setPmsService(nullptr);
}

// Takes exactly the time one frame may use.
void BM_FrameBudget(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(FRAME_BUDGET_SECONDS);
}

BENCHMARK(BM_FrameLinkOff);
BENCHMARK(BM_FrameLinkOn)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_FrameBudget)->UseManualTime()->Iterations(1000);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("one frame with the link off, share of 1 % of a core", "BM_FrameLinkOff",
                        "BM_FrameBudget/iterations:1000/manual_time", 1);
    reporter.printRatio("one frame with the link on, share of 1 % of a core",
                        "BM_FrameLinkOn/process_time/real_time", "BM_FrameBudget/iterations:1000/manual_time",
                        1);
    benchmark::Shutdown();
    return 0;
}
