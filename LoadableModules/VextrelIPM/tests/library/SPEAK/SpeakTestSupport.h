// Test support of speech output through the text-to-speech service: the speech thread over the
// service speaking into a WAV file, a listener that can hold the synthesizing thread at the start
// of each prompt and counts the PCM, the sample count of a WAV (soxi) and a VAutoV5 voice folder
// over the stand-in engine.
#pragma once

#include "DidaruzuDovodoro/Language/LanguageSystringServiceV2Impl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "LoadableModules/ZEDOV32/ZeDov32AnalogServices.h"
#include "Main/LanguageTtsService/LanguageTtsServiceImplProxy.h"
#include "Main/LanguageTtsService/TtsServiceV1.h"
#include "lib_vextrel/SPEAK/SPK.h"
#include "testing/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace speaktest {

// Holds the synthesizing thread at the start of each prompt while closed; counts the PCM.
class Gate : public DidaruzuDovodoro::Language::TtsEventHandler {
public:
    static constexpr auto BOUND = std::chrono::seconds(20);

    void speechStarted(const std::wstring& text, unsigned int) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_started.push_back(text);
        m_changed.notify_all();
        m_changed.wait_for(lock, BOUND, [&] { return m_open; });
    }
    void firstAudioBuffer() override {}
    void speechAborted() override {}
    void speechCompleted() override {}
    uint16_t receiveAudioBuffer(const unsigned char* data, int byteCount, int rate) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (data && byteCount > 0) {
            samples += static_cast<uint64_t>(byteCount) / 2;
            this->rate = rate;
        }
        return 0;
    }
    void close() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
    }
    void open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // True once that many prompts have started.
    bool waitForStarts(size_t count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, BOUND, [&] { return m_started.size() >= count; });
    }
    std::vector<std::wstring> started() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_started;
    }
    // Read once the speech has ended.
    uint64_t samples = 0;
    int rate = 0;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::wstring> m_started;
    bool m_open = true;
};

// The speech thread of the terminal library over the text-to-speech service, speaking into a WAV
// file on the file backend (as fast as it takes it), with the language strings of a small file.
// The record is the bridge's current one; the caller provides PMS.
class SpeechRig {
public:
    // strings: the lines "id,text" of the language-string file written beside the WAV.
    SpeechRig(VextrelApplication::ApiInterface& record, const std::string& wav, const std::string& strings)
        : m_record(record) {
        const std::string vtx = wav + ".vtx";
        std::ofstream(vtx) << "// test strings\r\n" << strings;
        systrings = std::make_shared<DidaruzuDovodoro::LanguageSystringServiceV2Impl>(nullptr);
        systrings->loadSystringFile(DidaruzuDovodoro::OSIL::widen(vtx).c_str());
        record.systringService = systrings;
        output = std::make_shared<DidaruzuDovodoro::Audio::ZeDov32AnalogOutput>(
            nullptr,
            DidaruzuDovodoro::Platform::WaveAudio::WaveDriver::create("file:out=" + wav + ",pace=fast"));
        output->activateOutput();
        record.outputAudioStream = output->getOutputStream(0);
    }
    SpeechRig(const SpeechRig&) = delete;
    SpeechRig& operator=(const SpeechRig&) = delete;
    ~SpeechRig() { stop(); }

    // The voice (by default "en_US_0": no engine, a fixed tone a prompt) and the speech thread;
    // false when either did not come up.
    bool start(const wchar_t* language = L"en_US_0", const std::wstring& folder = L"/nonexistent/") {
        tts = std::make_shared<DidaruzuDovodoro::Language::LanguageTtsServiceImplProxy>(nullptr, nullptr);
        tts->loadTTS(language, folder.c_str());
        if (!tts->isTtsLoaded())
            return false;
        m_record.ttsService = tts;
        m_started = SPK_startup() == 1;
        return m_started;
    }
    // Ends the speech thread and closes the output, which completes the WAV.
    void stop() {
        if (m_started)
            SPK_shutdown();
        m_started = false;
        m_record.outputAudioStream.reset();
        if (output)
            output->deactivateOutput();
        output.reset();
    }

    std::shared_ptr<DidaruzuDovodoro::LanguageSystringServiceV2Impl> systrings;
    std::shared_ptr<DidaruzuDovodoro::Audio::ZeDov32AnalogOutput> output;
    // The record holds the voice weakly: resetting this takes it away, and prompts then give no sound.
    std::shared_ptr<DidaruzuDovodoro::Language::LanguageTtsServiceImplProxy> tts;

private:
    VextrelApplication::ApiInterface& m_record;
    bool m_started = false;
};

inline uint64_t wavSamples(const std::string& path) {
    const auto result = testsupport::run({"soxi", "-s", path});
    EXPECT_EQ(0, result.exitCode) << result.output;
    return result.exitCode == 0 ? std::stoull(result.output) : 0;
}

// The folder (ending with '/', 0755) of the "en_US_6" voice: the stand-in engine and the voice data.
inline std::string makeVAutoV5Voice(const std::string& folder, const std::string& engine,
                                    const std::string& voiceData) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::copy_file(engine, folder + "vautov5.so", fs::copy_options::overwrite_existing);
    for (const char* file : {"en_US_voice.hdr", "Eng_Voice.dat"})
        fs::copy_file(voiceData + "/" + file, folder + file, fs::copy_options::overwrite_existing);
    return folder;
}

} // namespace speaktest
