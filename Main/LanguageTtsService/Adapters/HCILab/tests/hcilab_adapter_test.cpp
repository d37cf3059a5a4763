// HCILab adapter against its stand-in engine: prompts delivered from the engine's thread, code page
// 949 text, unexpected engine answers, parameter tables, gender and language (the contract all
// adapters keep is in Main/LanguageTtsService/tests/adapter_contract_test.cpp).
#include "Main/LanguageTtsService/Adapters/HCILab/LanguageTtsServiceImplHciLab.h"
#include "Main/LanguageTtsService/tests/AdapterTestSupport.h"
#include "Main/LanguageTtsService/tests/RefusedLibraryFree.h"

#include <gtest/gtest.h>

#include <thread>

using namespace DidaruzuDovodoro::Language;
using adaptertest::CapturingLogger;
using adaptertest::RecordingListener;
using adaptertest::VoiceModuleFolder;
using Strings = std::vector<std::string>;

namespace {

// Also records the threads that audio arrives on.
class ThreadListener : public RecordingListener {
public:
    // Null data is not recorded, so threads.size() counts only the calls that carried audio. Each
    // call still goes on to RecordingListener, whose answer is what the adapter gets back.
    uint16_t receiveAudioBuffer(const unsigned char* data, int byteCount, int rate) override {
        if (data)
            threads.push_back(std::this_thread::get_id());
        return RecordingListener::receiveAudioBuffer(data, byteCount, rate);
    }
    std::vector<std::thread::id> threads;
};

// Tests get their adapter from make(), which only builds it and registers the listener, or from
// started(), which also initializes it. TearDown terminates an adapter that is still held, so a
// test that has finished with its own resets the pointer first.
class HciLabTest : public ::testing::Test {
protected:
    void SetUp() override { folder.install(STANDIN_POWERTTS); }
    void TearDown() override {
        if (adapter)
            adapter->terminate();
    }
    LanguageTtsServiceImplHciLab& make() {
        // The new adapter is built before the assignment destroys the old one. A test that wants
        // the first one gone beforehand resets the pointer before calling make() again.
        adapter = std::make_unique<LanguageTtsServiceImplHciLab>(logger, folder.dataDirectory(), L"ko_KR_7",
                                                                 buffer);
        adapter->registerListener(listener);
        return *adapter;
    }
    LanguageTtsServiceImplHciLab& started() {
        make().initialize();
        // Initialization makes engine calls and log lines of its own. Clearing all three records
        // lets a test compare against only what it caused itself.
        listener->clear();
        folder.clearCalls();
        logger->clear();
        return *adapter;
    }
    // Returns the latest recorded call that starts with the prefix, or an empty string if there is
    // none. An EXPECT_EQ against a full call line therefore also fails when the call was never
    // made.
    std::string lastCall(const std::string& prefix) const {
        std::string last;
        for (const auto& c : folder.calls())
            if (c.rfind(prefix, 0) == 0)
                last = c;
        return last;
    }

    VoiceModuleFolder folder;
    std::shared_ptr<CapturingLogger> logger = std::make_shared<CapturingLogger>();
    std::shared_ptr<ThreadListener> listener = std::make_shared<ThreadListener>();
    std::vector<unsigned char> buffer = std::vector<unsigned char>(44100);
    // Declared last so that it is destroyed first: the adapter holds a reference to buffer, which
    // has to outlive it.
    std::unique_ptr<LanguageTtsServiceImplHciLab> adapter;
};

} // namespace

TEST_F(HciLabTest, PromptArrivesFromTheEngineThread) {
    auto& a = started();
    EXPECT_TRUE(a.say(L"hello w", 9)); // two engine buffers
    ASSERT_EQ(listener->threads.size(), 2u);
    // The test thread is still running, so its id cannot have been reused by the engine's thread.
    // Differing ids therefore prove that the audio came from another thread.
    EXPECT_NE(listener->threads[0], std::this_thread::get_id());
    EXPECT_EQ(lastCall("PTTS_TextToPcmBuf"), "PTTS_TextToPcmBuf 0 4096 68656c6c6f2077 hello w");
}

TEST_F(HciLabTest, KoreanTextIsHandedOverInCodePage949WithItsTagFlag) {
    auto& a = started();
    // Five Hangul syllables become ten bytes, two for each: bec8, b3e7, c7cf, bcbc, bfe4. The
    // recorded line shows these bytes and then the same text in UTF-8. The leading 0 is the flag
    // that turns to 1 below, once the prompt holds a pause tag.
    EXPECT_TRUE(a.say(L"\uC548\uB155\uD558\uC138\uC694", 0));
    EXPECT_EQ(lastCall("PTTS_TextToPcmBuf"), "PTTS_TextToPcmBuf 0 4096 bec8b3e7c7cfbcbcbfe4 "
                                             "\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94");
    EXPECT_FALSE(logger->containsLine(L"TTS: Text contains the pause tag"));

    wchar_t pause[32];
    ASSERT_EQ(a.getLongPauseString(pause, 32, 5), 13);
    EXPECT_TRUE(a.say((std::wstring(L"a") + pause + L"b").c_str(), 0));
    EXPECT_EQ(lastCall("PTTS_TextToPcmBuf").rfind("PTTS_TextToPcmBuf 1 4096 ", 0), 0u);
    EXPECT_TRUE(logger->containsLine(L"INFO TTS: Text contains the pause tag"));

    // Long prompts (own buffer) and characters the code page lacks ('?').
    const std::wstring longText(300, L'k');
    // 301 characters do not fit the 256 bytes of TEXT_BUFFER_BYTES. Finding all 300 letters
    // followed by '?' shows that the prompt was neither cut at that size nor dropped because of
    // its last character.
    EXPECT_TRUE(a.say((longText + L"\u0E01").c_str(), 0));
    EXPECT_NE(lastCall("PTTS_TextToPcmBuf").find(std::string(300, 'k') + "?"), std::string::npos);
}

TEST_F(HciLabTest, ListenerStopIsNoUnexpectedStatus) {
    auto& a = started();
    listener->answerAt(1, TTS_BUFFER_STOP);
    // A stop requested by the listener still makes say return true here; it counts as a normal end
    // of the prompt and not as an engine error.
    EXPECT_TRUE(a.say(std::wstring(40, L'x').c_str(), 0));
    EXPECT_FALSE(logger->containsLine(L"Unexpected status"));
}

TEST_F(HciLabTest, UnexpectedResultsAndStatusesAreOnlyLogged) {
    auto& a = started();
    // The odd result, the odd status and the empty buffer are all set for one prompt, which still
    // has to end as completed. The single audio event of 1280 bytes is 640 samples of 16 bits, or
    // 40 ms at 16000 Hz.
    folder.settings("hci_result = 2\nhci_status = 7\nzero_chunk = 1\n");
    EXPECT_TRUE(a.say(L"ab", 0));
    // The empty buffer reaches nobody and does not count as the first audio.
    EXPECT_EQ(listener->events(), (Strings{"started", "first", "buf 1280@16000", "end", "completed"}));
    EXPECT_TRUE(logger->containsLine(L"ERROR TTS: Unexpected status returned from text processing"));
    EXPECT_TRUE(logger->containsLine(L"INFO TTS: (PowerTTS (HCI Labs)), Error unknown status "));
}

TEST_F(HciLabTest, InitializationFillsTheDataPathAndAppliesTheSteps) {
    auto& a = make();
    // Without an engine thread the step is only warned about and not kept: initialization below
    // still sends 125, the value of the default speed step 6, and not 75, the value of step 3.
    a.setSpeed(3);
    EXPECT_TRUE(logger->containsLine(L"WARN No active TTS thread... cannot set speed"));
    a.initialize();
    const std::string path = folder.module.string() + "/";
    // Comparing the whole list pins the order as well as the values. The default steps are pitch
    // 5, volume 9 and speed 6, which the tables turn into 100, 200 and 125.
    EXPECT_EQ(folder.calls(),
              (Strings{"PTTS_Initialize", "PTTS_LoadEngine 0 " + path + " 0", "PTTS_CreateThread 0 6",
                       "PTTS_SetPitch 100", "PTTS_SetVolume 200", "PTTS_SetSpeed 125"}));
    EXPECT_TRUE(logger->containsLine(L"INFO TTS DB Sample Rate = 16000"));
    EXPECT_TRUE(logger->containsLine(L"INFO TTS Engine Language = Korean"));
    folder.clearCalls();
    a.terminate();
    // Teardown mirrors the start: the thread goes first, then the engine it ran on, then the
    // library's own state.
    EXPECT_EQ(folder.calls(), (Strings{"PTTS_DeleteThread", "PTTS_UnLoadEngine 0", "PTTS_UnInitialize"}));
    EXPECT_FALSE(LanguageTtsServiceImplHciLab::engineLoaded());
    adapter.reset();
}

TEST_F(HciLabTest, MissingLibraryOrExportIsNeverCalled) {
    std::filesystem::remove(folder.module / "PowerTTS_M.so");
    auto& a = make();
    EXPECT_THROW(a.initialize(), tts_library_exception);
    // After a failed initialization a setter neither throws nor reaches the engine, and terminate
    // may still be called.
    a.setPitch(2);
    EXPECT_TRUE(folder.calls().empty());
    a.terminate();
    adapter.reset();

    std::filesystem::copy_file(STANDIN_POWERTTS_PARTIAL, folder.module / "PowerTTS_M.so");
    // This library loads but lacks one export. The log has to name it, and no entry point may stay
    // bound, not even those that were found.
    EXPECT_THROW(make().initialize(), std::runtime_error);
    EXPECT_TRUE(logger->containsLine(L"'PTTS_UNICODEtoKSC5601'"));
    EXPECT_FALSE(LanguageTtsServiceImplHciLab::engineLoaded());
    EXPECT_FALSE(folder.called("PTTS_Initialize"));
    adapter->terminate();
    EXPECT_TRUE(folder.calls().empty());
}

TEST_F(HciLabTest, ALibraryThatCannotBeFreedIsLoggedAndThrownAfterTheEngineIsDown) {
    auto& a = started();
    ttstest::refuseNextLibraryFree();
    // A try block is used instead of EXPECT_THROW so that the message can be checked as well;
    // ADD_FAILURE covers the case where nothing is thrown.
    try {
        a.terminate();
        ADD_FAILURE() << "terminate did not throw";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Failed to free a Language dependent DLL");
    }
    EXPECT_FALSE(ttstest::libraryFreeRefusalPending()) << "the library was not freed";
    EXPECT_EQ(folder.calls(), (Strings{"PTTS_DeleteThread", "PTTS_UnLoadEngine 0", "PTTS_UnInitialize"}));
    EXPECT_TRUE(logger->containsLine(L"DEBUG Language: freeing dependentdll 1"));
    EXPECT_TRUE(
        logger->has(L"FATAL Failed to free Language dependent DLL, last error was 0x57 (dlclose failed)"));
    EXPECT_FALSE(LanguageTtsServiceImplHciLab::engineLoaded());
    // Nothing is held any more: a second terminate and the destruction free nothing.
    logger->clear();
    EXPECT_NO_THROW(a.terminate());
    EXPECT_FALSE(logger->containsLine(L"Language: freeing dependentdll"));
    adapter.reset();
}

TEST_F(HciLabTest, ParameterTables) {
    auto& a = started();
    for (int step = 0; step <= 9; ++step) {
        a.setSpeed(step);
        EXPECT_EQ(lastCall("PTTS_SetSpeed"),
                  "PTTS_SetSpeed " + std::to_string(LanguageTtsServiceImplHciLab::SPEED_VALUES[step]));
        a.setPitch(step);
        EXPECT_EQ(lastCall("PTTS_SetPitch"),
                  "PTTS_SetPitch " + std::to_string(LanguageTtsServiceImplHciLab::PITCH_VALUES[step]));
        a.setVolume(step);
        EXPECT_EQ(lastCall("PTTS_SetVolume"),
                  "PTTS_SetVolume " + std::to_string(LanguageTtsServiceImplHciLab::VOLUME_VALUES[step]));
    }
    // Volume steps 0 and 1 both map to the engine value 0. The log line carries the step, not the
    // engine value.
    a.setVolume(1);
    EXPECT_EQ(lastCall("PTTS_SetVolume"), "PTTS_SetVolume 0");
    EXPECT_TRUE(logger->containsLine(L"INFO LanguageTtsServiceImplHciLab::setVolume to: 1"));
    folder.clearCalls();
    EXPECT_THROW(a.setSpeed(10), tts_library_exception); // outside the table: the engine is not called
    EXPECT_THROW(a.setPitch(-1), tts_library_exception);
    EXPECT_TRUE(folder.calls().empty());

    a.setVoiceParams(TTS_VOICE_PARAMS{4, 7, 2});
    TTS_VOICE_PARAMS p;
    a.getVoiceParams(p);
    EXPECT_EQ(p, (TTS_VOICE_PARAMS{4, 7, 2}));
    folder.settings("hci_fail_set = pitch\n");
    // The members are volume, speed and pitch, in that order. From {4, 7, 2}, asking for {1, 1, 1}
    // changes only the speed before the pitch call fails, so the adapter reports what the engine
    // really accepted.
    EXPECT_THROW(a.setVoiceParams(TTS_VOICE_PARAMS{1, 1, 1}), tts_library_exception);
    a.getVoiceParams(p);
    EXPECT_EQ(p, (TTS_VOICE_PARAMS{4, 1, 2})); // speed applied, pitch refused, volume never tried
    EXPECT_TRUE(logger->containsLine(L"ERROR Call to setPitch Failed, error 0x105"));
}

TEST_F(HciLabTest, GenderAndLanguage) {
    auto& a = make();
    a.setGender(TTS_GENDER_FEMALE);
    EXPECT_THROW(a.setGender(TTS_GENDER_MALE), tts_library_exception);
    EXPECT_TRUE(logger->containsLine(L"ERROR Male speaker is unavailable"));
    EXPECT_EQ(a.getLanguage(false), -1);
    a.initialize();
    logger->clear();
    // 1042 is 1 * 1024 + 18: sublanguage 1 and primary language 18, Korean, in the Windows LCID
    // layout.
    EXPECT_EQ(a.getLCID(true), 1042);
    EXPECT_TRUE(logger->containsLine(L"INFO Language is Korean"));
    // shutdown makes the adapter forget its gender, so even the female voice that was accepted
    // above is refused from here on.
    a.shutdown();
    int g = 0;
    EXPECT_THROW(a.getGender(g), tts_library_exception);
    EXPECT_TRUE(logger->containsLine(L"ERROR Unknown gender"));
    EXPECT_THROW(a.setGender(TTS_GENDER_FEMALE), tts_library_exception);
    EXPECT_TRUE(logger->containsLine(L"ERROR Female speaker is unavailable"));
    a.terminate();
    adapter.reset();

    folder.settings("hci_language = Japanese\n");
    auto& b = make();
    b.initialize();
    logger->clear();
    EXPECT_EQ(b.getLanguage(true), -1);
    EXPECT_EQ(b.getLCID(false), 1033);
    EXPECT_TRUE(logger->containsLine(L"INFO Language unknown, cannot determine LCID"));
    EXPECT_TRUE(logger->containsLine(L"WARN Language to LCID mapping not found, defaulting to English US."));
    folder.settings("hci_language = Korean\n");
    // An unknown language is not remembered, so the adapter picks up the changed engine answer. 23
    // is LANGUAGE_INDEX.
    EXPECT_EQ(b.getLanguage(false), 23); // asked again while unknown
}
