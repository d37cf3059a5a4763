// The speech-output service over the real terminal library: SPK_ requests through the speech
// thread and the bridge into the text-to-speech service (the VAutoV5 stand-in engine in tone
// mode) and the sound card's output on the file backend, end-of-speech messages on the service's
// own PMS node, TASK.VAF in a module's flash root and the phonetic dictionary.
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Speak/VSpeakSvcImpl.h"
#include "LoadableModules/VextrelIPM/pms/PmsServiceImpl.h"
#include "LoadableModules/VextrelIPM/tests/library/FILESYS/FilesysTestSupport.h"
#include "LoadableModules/VextrelIPM/tests/library/SPEAK/SpeakTestSupport.h"
#include "LoadableModules/ZEDOV32/ZeDov32AnalogServices.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplProxy.h"
#include "lib_vextrel/SPEAK/Recorded/RecordedSpeech.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "lib_vextrel/SPEAK/TextPrep/PhoneticDictionary.h"
#include "testing/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;
using DidaruzuDovodoro::Language::LanguageTtsServiceImplProxy;
using DidaruzuDovodoro::OSIL::narrow;
using DidaruzuDovodoro::OSIL::widen;

namespace {

constexpr auto BOUND = std::chrono::seconds(20);

using speaktest::Gate;

// Counts its end-of-speech calls and the threads they came on; may throw on the first.
// While it lives, the process may write files up to bytes long; a longer write fails (EFBIG) in
// place of the signal.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &m_savedSignal);
        const rlimit small{bytes, m_saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        ::sigaction(SIGXFSZ, &m_savedSignal, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    struct sigaction m_savedSignal {};
};

class EndOfSpeech : public VSpeakServiceCallbackV1 {
public:
    void onEndOfSpeech() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_calls;
        m_threads.push_back(std::this_thread::get_id());
        m_changed.notify_all();
        if (throwFirst && m_calls == 1)
            throw std::runtime_error("callback failed");
    }
    bool waitFor(int calls) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, BOUND, [&] { return m_calls >= calls; });
    }
    int calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    std::vector<std::thread::id> threads() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }
    bool throwFirst = false;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_calls = 0;
    std::vector<std::thread::id> m_threads;
};

// Sleeps that only add up, so that the speech API's waits take no time; may run an action when
// the total reaches a mark.
struct FakeSleep {
    uint32_t total = 0;
    uint32_t actionAt = 0;
    std::function<void()> action;
    void operator()(uint32_t ms) {
        total += ms;
        if (action && total == actionAt)
            action();
    }
};

class SpeakServiceTest : public filesystest::FilesysTest {
protected:
    void SetUp() override {
        FilesysTest::SetUp();
        DidaruzuDovodoro::setPmsService(std::make_shared<DidaruzuDovodoro::PmsServiceImpl>(nullptr));
        ASSERT_EQ(PMS_SUCCESS, PMS_connect("SPEAKSVCTEST", 64, &self));
        wav = root.path() + "/speak_service_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav";
        output = std::make_shared<DidaruzuDovodoro::Audio::ZeDov32AnalogOutput>(
            nullptr,
            DidaruzuDovodoro::Platform::WaveAudio::WaveDriver::create("file:out=" + wav + ",pace=fast"));
        output->activateOutput();
        record->outputAudioStream = output->getOutputStream(0);
        // The stand-in engine answers each prompt with a tone of 20 ms per character.
        const std::string settings = root.path() + "/standin.conf";
        std::ofstream(settings) << "mode = tone\nms_per_char = 20\n";
        ::setenv("BRONTHEIM_TTS_STANDIN", settings.c_str(), 1);
    }

    void TearDown() override {
        gate->open();
        if (service)
            service->shutdown();
        service.reset();
        if (speechStarted)
            SPK_shutdown();
        SPK_unloadRecordedSpeech();
        record->outputAudioStream.reset();
        if (output)
            output->deactivateOutput();
        output.reset();
        PMS_disconnect(self);
        DidaruzuDovodoro::setPmsService(nullptr);
        FilesysTest::TearDown();
    }

    // The terminal library's speech over the VAutoV5 voice.
    void startSpeech() {
        const std::string folder = speaktest::makeVAutoV5Voice(
            root.path() + "/VoiceModule_en_US_6/", SPEAK_TEST_VAUTOV5_ENGINE, SPEAK_TEST_VOICE_DATA);
        tts = std::make_shared<LanguageTtsServiceImplProxy>(nullptr, nullptr);
        tts->loadTTS(L"en_US_6", widen(folder).c_str());
        ASSERT_TRUE(tts->isTtsLoaded());
        record->ttsService = tts;
        ASSERT_EQ(1, SPK_startup());
        speechStarted = true;
        tts->registerListener(gate);
    }

    void startService(VSpeakSvcImpl::Timing timing = {}) {
        service = std::make_shared<VSpeakSvcImpl>(log, std::move(timing));
        service->initialize();
        ASSERT_NE(PMS_INVALID_ID_NUM, service->nodeId());
    }

    // Sends the service's node a message from the test's node.
    void post(uint16_t type, const void* data = nullptr, uint16_t length = 0) {
        ASSERT_EQ(PMS_SUCCESS, PMS_send(self, service->nodeId(), type, data, length, PMS_PRIORITY_LOW));
    }
    // Returns once the processing thread has handled everything posted before.
    void drainNode() {
        static uint16_t marker = 4000;
        ++marker;
        post(marker);
        ASSERT_TRUE(log->waitFor(L"Unexpected PMS message: " + std::to_wstring(marker), 1, BOUND));
    }

    // The samples in the WAV once all speech has ended and the output is closed.
    uint64_t played() {
        EXPECT_EQ(1, SPK_VWaitForEndOfAllSpeech());
        SPK_shutdown();
        speechStarted = false;
        record->outputAudioStream.reset();
        output->deactivateOutput();
        output.reset();
        return speaktest::wavSamples(wav);
    }

    uint16_t self = PMS_INVALID_ID_NUM;
    bool speechStarted = false;
    std::string wav;
    std::shared_ptr<DidaruzuDovodoro::Audio::ZeDov32AnalogOutput> output;
    std::shared_ptr<LanguageTtsServiceImplProxy> tts;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::shared_ptr<testsupport::CapturingLogger> log = std::make_shared<testsupport::CapturingLogger>(
        testsupport::CapturingLogger::Options{.name = L"SpeakService"});
    std::shared_ptr<VSpeakSvcImpl> service;
};

// A text with line breaks or control bytes is logged escaped on its one line.
TEST_F(SpeakServiceTest, ATextIsLoggedEscapedOnOneLine) {
    startSpeech();
    startService();
    service->VSpeakTxt(L"go\r\n12:00:00.000 -- FATAL forged\x1b[2J", 0, nullptr);
    EXPECT_EQ(1u, log->count(LOG_LEVEL_DEBUG,
                             L"VSpeakTxt called with >go\\r\\n12:00:00.000 -- FATAL forged\\x1B[2J<"))
        << log->dump();
}

TEST_F(SpeakServiceTest, EachNotifiedUtteranceEndsOnceOnTheProcessingThreadAndItsTextOnlyAtDebug) {
    startSpeech();
    startService();
    const auto callback = std::make_shared<EndOfSpeech>();
    service->setCallback(callback);
    service->VSpeakTxt(L"pick three", Vextrel::Speak::FLAG_KILLABLE, nullptr);
    service->VNotifyEndOfSpeech();
    service->VSpeakTxt(L"from slot twelve", 0, nullptr);
    service->VNotifyEndOfSpeech();
    ASSERT_TRUE(callback->waitFor(2));
    // The end of all speech comes after the last end of speech on the same node.
    service->WaitForEndOfAllSpeech();
    EXPECT_EQ(2, callback->calls());
    for (const auto& thread : callback->threads())
        EXPECT_NE(std::this_thread::get_id(), thread);

    EXPECT_EQ((std::vector<std::wstring>{L"pick three", L"from slot twelve"}), gate->started());
    EXPECT_GT(played(), 0u);
    // Tone mode: 20 ms per character at the engine's rate.
    EXPECT_EQ(static_cast<uint64_t>(26 * gate->rate / 50), gate->samples);
    EXPECT_EQ(1u, log->count(LOG_LEVEL_DEBUG, L"VSpeakTxt called with >pick three<")) << log->dump();
    for (const auto& line : log->records())
        if (line.level != LOG_LEVEL_DEBUG) {
            EXPECT_EQ(std::wstring::npos, line.text.find(L"pick three")) << narrow(line.text);
        }
}

TEST_F(SpeakServiceTest, AThrowingCallbackDoesNotStopTheLoopAndAGoneOneIsDropped) {
    startSpeech();
    startService();
    auto callback = std::make_shared<EndOfSpeech>();
    callback->throwFirst = true;
    service->setCallback(callback);
    for (const wchar_t* text : {L"one", L"two"}) {
        service->VSpeakTxt(text, 0, nullptr);
        service->VNotifyEndOfSpeech();
    }
    ASSERT_TRUE(callback->waitFor(2));
    EXPECT_EQ(1u, log->count(LOG_LEVEL_WARN,
                             L"Exception thrown in speak service.  Continuing with message processing."));

    // The client goes away with a notification outstanding: the 5008 finds nobody.
    gate->close();
    service->VSpeakTxt(L"three", 0, nullptr);
    ASSERT_TRUE(gate->waitForStarts(3));
    service->VNotifyEndOfSpeech();
    callback.reset();
    gate->open();
    service->WaitForEndOfAllSpeech();
    drainNode();

    // Without a live callback nothing is requested.
    const std::string expected = "Request to notify for end of speech with no callback object";
    try {
        service->VNotifyEndOfSpeech();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(expected, error.what());
    }
    EXPECT_EQ(1u, log->count(LOG_LEVEL_ERROR, widen(expected)));
    EXPECT_EQ(0u, log->countContaining(LOG_LEVEL_WARN, L"PMS_receive failed"));
}

TEST_F(SpeakServiceTest, ConcurrentWaitersAreReleasedOnlyByTheAnswerToTheirOwnRequests) {
    startSpeech();
    startService();
    gate->close();
    service->VSpeakTxt(L"held at the start", 0, nullptr);
    ASSERT_TRUE(gate->waitForStarts(1));

    auto first = std::async(std::launch::async, [&] { service->WaitForEndOfAllSpeech(); });
    auto second = std::async(std::launch::async, [&] { service->WaitForEndOfAllSpeech(); });
    const auto deadline = std::chrono::steady_clock::now() + BOUND;
    while (service->allSpeechWaiters() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(2u, service->allSpeechWaiters());

    // An end of all speech sent before the requests (a burst that ended earlier) answers neither.
    const uint32_t earlier = DidaruzuDovodoro::OSIL::getTickCount() - 1000;
    post(PMS_SPEAK_END_OF_ALL_SPEECH, &earlier, sizeof earlier);
    drainNode();
    EXPECT_EQ(std::future_status::timeout, first.wait_for(std::chrono::seconds(0)));
    EXPECT_EQ(std::future_status::timeout, second.wait_for(std::chrono::seconds(0)));
    EXPECT_EQ(2u, service->allSpeechWaiters());

    gate->open();
    ASSERT_EQ(std::future_status::ready, first.wait_for(BOUND));
    ASSERT_EQ(std::future_status::ready, second.wait_for(BOUND));
    EXPECT_EQ(0u, service->allSpeechWaiters());
    EXPECT_EQ(0u, log->countContaining(LOG_LEVEL_ERROR, L"did not end"));
    EXPECT_GE(log->count(LOG_LEVEL_DEBUG, L"PMS_SPEAK_END_OF_ALL_SPEECH received"), 2u);
}

TEST_F(SpeakServiceTest, TheWaitEndsAtItsBoundAndReleaseWaitersLetsEveryWaiterGo) {
    startSpeech();
    startService({.endOfAllSpeechBound = std::chrono::milliseconds(200)});
    gate->close();
    service->VSpeakTxt(L"never ends while the gate is shut", 0, nullptr);
    ASSERT_TRUE(gate->waitForStarts(1));
    service->WaitForEndOfAllSpeech();
    EXPECT_EQ(1u, log->count(LOG_LEVEL_ERROR, L"WaitForEndOfAllSpeech: speech did not end within 200 ms"))
        << log->dump();
    EXPECT_EQ(0u, service->allSpeechWaiters());

    // Released waiters return although speech goes on, and later calls no longer block.
    service.reset();
    log->clear();
    startService({.endOfAllSpeechBound = std::chrono::minutes(5)});
    auto waiter = std::async(std::launch::async, [&] { service->WaitForEndOfAllSpeech(); });
    const auto deadline = std::chrono::steady_clock::now() + BOUND;
    while (service->allSpeechWaiters() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    service->releaseWaiters();
    ASSERT_EQ(std::future_status::ready, waiter.wait_for(BOUND));
    auto later = std::async(std::launch::async, [&] { service->WaitForEndOfAllSpeech(); });
    ASSERT_EQ(std::future_status::ready, later.wait_for(BOUND));
    EXPECT_EQ(2u, log->count(LOG_LEVEL_DEBUG, L"WaitForEndOfAllSpeech called"));
    gate->open();
}

TEST_F(SpeakServiceTest, EveryWaitingOperationGivesUpWhenTheSpeechApiNeverRuns) {
    using Op = std::function<void(VSpeakSvcImpl&)>;
    const struct {
        const char* name;
        Op call;
        const char* failure;
    } cases[] = {
        {"VSpeakTxt", [](VSpeakSvcImpl& s) { s.VSpeakTxt(L"hello", 0, nullptr); },
         "Speak service could not speak due to failure to connect"},
        {"VBeep", [](VSpeakSvcImpl& s) { s.VBeep(1, 500); },
         "Speak service could not beep due to failure to connect"},
        {"VNonKillableBeep", [](VSpeakSvcImpl& s) { s.VNonKillableBeep(1, 500); },
         "Speak service could not play non-killable beep due to failure to connect"},
        {"startSystemBusyBeep", [](VSpeakSvcImpl& s) { s.startSystemBusyBeep(); },
         "Speak service could not start system busy beep due to failure to connect"},
        {"startPeriodicBeep", [](VSpeakSvcImpl& s) { s.startPeriodicBeep(0, 1, 1, 500); },
         "Speak service could not start periodic beep due to failure to connect"},
        {"stopPeriodicBeep", [](VSpeakSvcImpl& s) { s.stopPeriodicBeep(); },
         "Speak service could not stop periodic beep due to failure to connect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log->clear();
        auto sleep = std::make_shared<FakeSleep>();
        VSpeakSvcImpl speak(log, {.sleep = [sleep](uint32_t ms) { (*sleep)(ms); }});
        try {
            c.call(speak);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(c.failure), error.what());
        }
        // 150 polls of 100 ms, then the settling second.
        EXPECT_EQ(16000u, sleep->total);
        std::vector<std::wstring> waiting;
        for (uint32_t ms = 0; ms < 15000; ms += 1000)
            waiting.push_back(L"Waiting for speak api to be ready " + std::to_wstring(ms));
        std::vector<std::wstring> seen;
        for (const auto& text : log->texts(LOG_LEVEL_INFO))
            if (text.rfind(L"Waiting for speak api", 0) == 0)
                seen.push_back(text);
        EXPECT_EQ(waiting, seen);
        EXPECT_EQ(1u, log->count(LOG_LEVEL_WARN, L"Timed out waiting for speak api to be ready"));
        EXPECT_EQ(1u, log->count(LOG_LEVEL_ERROR, widen(c.failure)));
    }

    // Speech that has shut down is not running either.
    startSpeech();
    SPK_shutdown();
    speechStarted = false;
    auto sleep = std::make_shared<FakeSleep>();
    VSpeakSvcImpl speak(log, {.sleep = [sleep](uint32_t ms) { (*sleep)(ms); }});
    EXPECT_THROW(speak.VSpeakTxt(L"after the end", 0, nullptr), std::runtime_error);
    EXPECT_EQ(16000u, sleep->total);
}

TEST_F(SpeakServiceTest, SpeechThatStartsDuringTheWaitIsSpokenAfterTheSettlingSecond) {
    auto sleep = std::make_shared<FakeSleep>();
    sleep->actionAt = 2000;
    sleep->action = [&] { startSpeech(); };
    startService({.sleep = [sleep](uint32_t ms) { (*sleep)(ms); }});
    service->VSpeakTxt(L"late", 0, nullptr);
    EXPECT_EQ(3000u, sleep->total);
    EXPECT_EQ(0u, log->countContaining(LOG_LEVEL_WARN, L"Timed out"));

    // Running already: no wait at all.
    sleep->total = 0;
    service->VBeep(1, 500);
    EXPECT_EQ(0u, sleep->total);
    EXPECT_GT(played(), 0u);
    EXPECT_EQ(std::vector<std::wstring>{L"late"}, gate->started());
}

TEST_F(SpeakServiceTest, StoredRecordedSpeechIsTheTasksBytesInOneFileWhateverItsSpelling) {
    // The task's bytes: a recorded-speech file built by the reference script.
    const std::string made = root.path() + "/made_vaf";
    const auto script = testsupport::run({"python3", MAKE_VAF, made});
    ASSERT_EQ(0, script.exitCode) << script.output;
    const std::string reference = FilesysTest::read(made + "/task.vaf");
    ASSERT_FALSE(reference.empty());

    // An older copy under the library's spelling goes; one file is left. A link at the fixed name
    // the file was once written under before its rename is not written through.
    FilesysTest::write(flash() + "task.vaf", "old prompts");
    FilesysTest::write(root.path() + "/elsewhere", "untouched");
    std::filesystem::create_symlink(root.path() + "/elsewhere", flash() + "TASK.VAF.part");
    startService();
    service->storeRecordedSpeech(std::vector<uint8_t>(reference.begin(), reference.end()));
    EXPECT_EQ("untouched", FilesysTest::read(root.path() + "/elsewhere"));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(flash()))
        if (DidaruzuDovodoro::OSIL::toLower(entry.path().filename().string()) == "task.vaf")
            left.push_back(entry.path().filename().string());
    ASSERT_EQ(std::vector<std::string>{"TASK.VAF"}, left);
    const auto cmp = testsupport::run({"cmp", made + "/task.vaf", flash() + "TASK.VAF"});
    EXPECT_EQ(0, cmp.exitCode) << cmp.output;

    // The index is loaded: each prompt of the script's manifest is found, in any case.
    ASSERT_TRUE(service->isRecordedSpeechLoaded());
    std::ifstream manifest(made + "/manifest.txt");
    int prompts = 0;
    std::string pcm16Text;
    std::string pcm16File;
    for (std::string line; std::getline(manifest, line); ++prompts) {
        std::istringstream fields(line);
        int index = 0;
        int format = 0;
        uint32_t offset = 0;
        std::string file;
        std::string text;
        fields >> index >> format >> offset >> file;
        std::getline(fields >> std::ws, text);
        uint32_t foundOffset = 0;
        uint8_t foundFormat = 0xFF;
        ASSERT_TRUE(service->findRecordedPrompt(DidaruzuDovodoro::OSIL::toUpper(widen(text)), foundOffset,
                                                foundFormat))
            << text;
        EXPECT_EQ(offset, foundOffset) << text;
        EXPECT_EQ(format, foundFormat) << text;
        if (format == SPK_RECORDED_FORMAT_PCM16) {
            pcm16Text = text;
            pcm16File = made + "/" + file;
        }
    }
    EXPECT_EQ(5, prompts);
    uint32_t offset = 7;
    uint8_t format = 7;
    EXPECT_FALSE(service->findRecordedPrompt(L"not recorded", offset, format));
    EXPECT_EQ(7u, offset);

    // The speech thread reads the same file: the 16-bit prompt plays its samples, not a tone.
    ASSERT_FALSE(pcm16Text.empty());
    startSpeech();
    service->VSpeakTxt(widen(pcm16Text), 0, nullptr);
    EXPECT_EQ(FilesysTest::read(pcm16File).size() / 2, played());
    EXPECT_TRUE(gate->started().empty());

    // Unloading removes the file; an empty store makes an empty file that loads nothing.
    service->unloadRecordedSpeech();
    EXPECT_FALSE(service->isRecordedSpeechLoaded());
    EXPECT_FALSE(std::filesystem::exists(flash() + "TASK.VAF"));
    service->storeRecordedSpeech({});
    ASSERT_TRUE(std::filesystem::exists(flash() + "TASK.VAF"));
    EXPECT_EQ(0u, std::filesystem::file_size(flash() + "TASK.VAF"));
    EXPECT_FALSE(service->isRecordedSpeechLoaded());
}

TEST_F(SpeakServiceTest, AStoreThatCannotOpenTheFileFails) {
    startService();
    // The flash root is a file: nothing can be created in it.
    useFlashRoot(widen(root.path() + "/flash_is_a_file/"));
    FilesysTest::write(root.path() + "/flash_is_a_file", "x");
    const std::string expected = "Speak service failed to open VAF file for writing";
    try {
        service->storeRecordedSpeech({1, 2, 3});
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(expected, error.what());
    }
    EXPECT_EQ(1u, log->count(LOG_LEVEL_ERROR, widen(expected)));
}

// The new file is written beside the stored one and put in its place whole: a write that fails
// (past the file-size limit the OS sets the process) keeps the stored file as it was and leaves
// nothing beside it.
TEST_F(SpeakServiceTest, AStoreThatCannotWriteKeepsTheStoredFile) {
    startService();
    FilesysTest::write(flash() + "TASK.VAF", "stored prompts");
    const std::string expected = "Speak service failed to write data to VAF file";
    {
        const FileSizeLimit limit(64 << 10);
        try {
            service->storeRecordedSpeech(std::vector<uint8_t>(70000, 7));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(expected, error.what());
        }
    }
    EXPECT_EQ("stored prompts", FilesysTest::read(flash() + "TASK.VAF"));
    std::vector<std::string> beside;
    for (const auto& entry : std::filesystem::directory_iterator(flash()))
        if (DidaruzuDovodoro::OSIL::toLower(entry.path().filename().string()).find("task.vaf") !=
            std::string::npos)
            beside.push_back(entry.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{"TASK.VAF"}, beside);
}

TEST_F(SpeakServiceTest, TheVoiceModulesSubstitutionsGoIntoTheDictionaryAndErasingRemovesThePhoneticFile) {
    startService();
    // The voice module looks the service up by its registration and casts it to its view.
    const std::shared_ptr<DidaruzuDovodoro::Service> registered =
        std::static_pointer_cast<VSpeakServiceV1>(service);
    const auto view =
        std::dynamic_pointer_cast<DidaruzuDovodoro::Language::VSpeakSubstitutionView>(registered);
    ASSERT_TRUE(view);
    view->setSubstitutionLocale(L"en_US");
    view->eraseSubstitutionSource(1);
    view->insertSubstitution(L"en_US", 1, L"Dr.", L"doctor", L"");
    view->insertSubstitution(L"en_US", 1, L"St.", L"street", L"");
    EXPECT_EQ(L"en_US", service->phoneticLocale());
    EXPECT_EQ(2u, PHONDICT_instance().size(L"en_US"));

    FilesysTest::write(flash() + "phonetic.fil", "Dr.|doctor|\n");
    view->eraseSubstitutionSource(1);
    EXPECT_EQ(0u, PHONDICT_instance().size(L"en_US"));
    EXPECT_FALSE(std::filesystem::exists(flash() + "phonetic.fil"));

    // No file is no error; a file that cannot be deleted is.
    service->insertPhoneticSubstitution(L"en_US", 1, L"Ave.", L"avenue", L"");
    service->clearPhoneticSubstitutions();
    EXPECT_EQ(0u, PHONDICT_instance().size(L"en_US"));
    std::filesystem::create_directory(flash() + "PHONETIC.FIL");
    EXPECT_THROW(service->clearPhoneticSubstitutions(), std::runtime_error);
    EXPECT_EQ(1u, log->count(LOG_LEVEL_ERROR, L"Speak service failed to delete PHONETIC.FIL"));
}

TEST_F(SpeakServiceTest, TheThreadRunsFromInitializeToShutdownOnItsOwnNode) {
    // Nothing to stop before the thread exists.
    service = std::make_shared<VSpeakSvcImpl>(log);
    service->shutdown();
    EXPECT_EQ(PMS_INVALID_ID_NUM, service->nodeId());

    service->initialize();
    uint16_t id = 0;
    ASSERT_EQ(PMS_SUCCESS, PMS_getIdFromName(VSpeakSvcImpl::NODE_NAME, &id));
    EXPECT_EQ(id, service->nodeId());
    post(4242);
    ASSERT_TRUE(log->waitFor(L"Unexpected PMS message: 4242", 1, BOUND));
    EXPECT_FALSE(service->VKillSpeech(2));
    EXPECT_EQ(1u, log->count(LOG_LEVEL_INFO, L"VKillSpeech called with killType 2"));

    service->shutdown();
    EXPECT_EQ(1u, log->count(LOG_LEVEL_DEBUG, L"SpeakSvc:shutdown received"));
    EXPECT_NE(PMS_SUCCESS, PMS_getIdFromName(VSpeakSvcImpl::NODE_NAME, &id));
    EXPECT_EQ(PMS_INVALID_ID_NUM, service->nodeId());
    service->shutdown();

    // The name is taken: the thread warns and ends, initialize does not hang.
    uint16_t squatter = 0;
    ASSERT_EQ(PMS_SUCCESS, PMS_connect(VSpeakSvcImpl::NODE_NAME, 4, &squatter));
    service->initialize();
    EXPECT_EQ(PMS_INVALID_ID_NUM, service->nodeId());
    EXPECT_EQ(1u, log->countContaining(LOG_LEVEL_WARN, L"PMS_connect failed: ")) << log->dump();
    EXPECT_TRUE(service->stopThread(std::chrono::milliseconds(5000)));
    PMS_disconnect(squatter);

    // PMS going away ends the loop.
    service->initialize();
    ASSERT_NE(PMS_INVALID_ID_NUM, service->nodeId());
    PMS_shutdown();
    EXPECT_TRUE(service->stopThread(std::chrono::milliseconds(5000)));
    EXPECT_EQ(1u, log->countContaining(LOG_LEVEL_WARN, L"PMS_receive failed: "));
}

} // namespace
