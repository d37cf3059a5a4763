// The speech-output service: VSpeakTxt to the first PCM buffer of the prompt (text preparation,
// the request to the terminal library's speech thread, the bridge into the text-to-speech facade)
// beside the facade's own say() to its first buffer, over the VAutoV5 voice of the stand-in engine
// speaking through espeak-ng. Both are timed at the same listener on the facade; the facade's run
// comes first, before the speech thread attaches to it.
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Speak/VSpeakSvcImpl.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "LoadableModules/ZEDOV32/ZeDov32AnalogServices.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplProxy.h"
#include "bench/BenchRatioReporter.h"
#include "lib_vextrel/SPEAK/SPK.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

using DidaruzuDovodoro::Language::LanguageTtsServiceImplProxy;
using Clock = std::chrono::steady_clock;

namespace {

const wchar_t* const PHRASE = L"Pick three cases from aisle twelve, slot forty one.";
constexpr auto BOUND = std::chrono::seconds(20);

// Marks the first PCM buffer after each arm().
class FirstPcm : public DidaruzuDovodoro::Language::TtsEventHandler {
public:
    void speechStarted(const std::wstring&, unsigned int) override {}
    void firstAudioBuffer() override {}
    void speechAborted() override {}
    void speechCompleted() override {}
    uint16_t receiveAudioBuffer(const unsigned char* data, int byteCount, int) override {
        if (data && byteCount > 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_seen) {
                m_first = Clock::now();
                m_seen = true;
                m_changed.notify_all();
            }
        }
        return 0;
    }
    void arm() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen = false;
    }
    // The time of the first buffer since arm(); false when none came within the bound.
    bool wait(Clock::time_point& first) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, BOUND, [&] { return m_seen; }))
            return false;
        first = m_first;
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Clock::time_point m_first;
    bool m_seen = false;
};

struct Setup {
    std::string root;
    std::shared_ptr<VextrelApplication::ApiInterface> record;
    std::shared_ptr<DidaruzuDovodoro::Audio::ZeDov32AnalogOutput> output;
    std::shared_ptr<LanguageTtsServiceImplProxy> tts;
    std::shared_ptr<FirstPcm> listener = std::make_shared<FirstPcm>();
    std::shared_ptr<VSpeakSvcImpl> service;
    uint16_t node = PMS_INVALID_ID_NUM;
    const char* error = nullptr;
};

Setup g_setup;

// A private data root, PMS, the file output and the facade with the VAutoV5 voice.
void setUp() {
    char pattern[] = "/tmp/speakbench-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("vextrel_speak_bench: no temporary folder");
    g_setup.root = std::string(pattern) + "/";
    setenv("BRONTHEIM_HOME", g_setup.root.c_str(), 1);
    setenv("BRONTHEIM_REGISTRY", (g_setup.root + "registry.db").c_str(), 1);
    unsetenv("BRONTHEIM_TTS_STANDIN"); // the voice data selects the stand-in's speech mode

    namespace fs = std::filesystem;
    const std::string folder = g_setup.root + "VoiceModule_en_US_6/";
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    fs::copy_file(SPEAK_BENCH_VAUTOV5_ENGINE, folder + "vautov5.so");
    for (const char* file : {"en_US_voice.hdr", "Eng_Voice.dat"})
        fs::copy_file(std::string(SPEAK_BENCH_VOICE_DATA) + "/" + file, folder + file);

    g_setup.record = std::make_shared<VextrelApplication::ApiInterface>();
    VextrelApplication::setCurrentApiInterface(g_setup.record);
    DidaruzuDovodoro::setPmsService(std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr));
    PMS_connect("SPEAKBENCH", 64, &g_setup.node);
    g_setup.output = std::make_shared<DidaruzuDovodoro::Audio::ZeDov32AnalogOutput>(
        nullptr, DidaruzuDovodoro::Platform::WaveAudio::WaveDriver::create("file:out=" + g_setup.root +
                                                                           "out.wav,pace=fast"));
    g_setup.output->activateOutput();
    g_setup.record->outputAudioStream = g_setup.output->getOutputStream(0);
    g_setup.tts = std::make_shared<LanguageTtsServiceImplProxy>(nullptr, nullptr);
    try {
        g_setup.tts->loadTTS(L"en_US_6", DidaruzuDovodoro::OSIL::widen(folder).c_str());
    } catch (const std::exception&) {
    }
    if (!g_setup.tts->isTtsLoaded()) {
        g_setup.error = "voice not loaded";
        return;
    }
    g_setup.record->ttsService = g_setup.tts;
    g_setup.tts->registerListener(g_setup.listener);
}

// The speech thread and the service, once, after the facade's own run.
bool startSpeech(benchmark::State& state) {
    if (g_setup.error) {
        state.SkipWithError(g_setup.error);
        return false;
    }
    if (g_setup.service)
        return true;
    if (SPK_startup() != 1) {
        g_setup.error = "the speech thread did not start";
        state.SkipWithError(g_setup.error);
        return false;
    }
    g_setup.service = std::make_shared<VSpeakSvcImpl>(nullptr);
    g_setup.service->initialize();
    return true;
}

void BM_FacadeSayToFirstBuffer(benchmark::State& state) {
    if (g_setup.error || g_setup.service) {
        state.SkipWithError(g_setup.error ? g_setup.error : "must run before the speech thread attaches");
        return;
    }
    for (auto _ : state) {
        g_setup.listener->arm();
        const auto start = Clock::now();
        g_setup.tts->say(PHRASE, 0);
        Clock::time_point first;
        if (!g_setup.listener->wait(first)) {
            state.SkipWithError("no audio");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(first - start).count());
    }
}
BENCHMARK(BM_FacadeSayToFirstBuffer)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_VSpeakToFirstPcm(benchmark::State& state) {
    if (!startSpeech(state))
        return;
    VSpeakSvcImpl& service = *g_setup.service;
    for (auto _ : state) {
        g_setup.listener->arm();
        const auto start = Clock::now();
        service.VSpeakTxt(PHRASE, Vextrel::Speak::FLAG_KILLABLE, nullptr);
        Clock::time_point first;
        if (!g_setup.listener->wait(first)) {
            state.SkipWithError("no audio");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(first - start).count());
        // The rest of the prompt is not timed: cut it short and let the thread go idle.
        service.VKillSpeech(0);
        service.WaitForEndOfAllSpeech();
    }
}
BENCHMARK(BM_VSpeakToFirstPcm)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    setUp();
    benchsupport::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("VSpeakTxt to first PCM / facade say to first buffer",
                        "BM_VSpeakToFirstPcm/manual_time", "BM_FacadeSayToFirstBuffer/manual_time", 1.5);

    if (g_setup.service)
        g_setup.service->shutdown();
    g_setup.service.reset();
    SPK_shutdown();
    g_setup.record->outputAudioStream.reset();
    g_setup.output->deactivateOutput();
    g_setup.output.reset();
    g_setup.tts.reset();
    PMS_disconnect(g_setup.node);
    DidaruzuDovodoro::setPmsService(nullptr);
    QXLD_releaseApiInterface();
    std::error_code ignored;
    std::filesystem::remove_all(g_setup.root, ignored);
    benchmark::Shutdown();
    return 0;
}
