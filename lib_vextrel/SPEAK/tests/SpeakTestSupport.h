// Test support of speech output through the text-to-speech service: a listener that can hold the
// synthesizing thread at the start of each prompt and counts the PCM, the sample count of a WAV
// (soxi) and a VAutoV5 voice folder over the stand-in engine.
#pragma once

#include "Main/LanguageTtsService/TtsServiceV1.h"
#include "testing/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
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
