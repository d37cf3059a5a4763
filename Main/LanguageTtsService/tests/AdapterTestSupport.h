// Test support for engine adapters: a temporary data root and voice module folder holding a
// stand-in engine, its settings file, the capturing logger and the recording listener.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "Main/LanguageTtsService/TtsEventHandler.h"
#include "Main/LanguageTtsService/tests/TtsTestSupport.h"
#include "testing/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace adaptertest {

using CapturingLogger = testsupport::CapturingLogger;

// ttstest's recording listener seen as short texts: "started", "first", "buf <bytes>@<rate>",
// "end", "aborted", "completed". answerAt(n, code) answers code to the n-th buffer (1-based; 0:
// none).
class RecordingListener : public ttstest::RecordingListener {
public:
    void speechStarted(const std::wstring& text, unsigned int flags) override {
        lastText = text;
        ttstest::RecordingListener::speechStarted(text, flags);
    }

    void answerAt(unsigned n, uint16_t code) {
        answers.assign(n, 0);
        if (n > 0)
            answers[n - 1] = code;
    }
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const std::string& e : ttstest::RecordingListener::events())
            out.push_back(shortText(e));
        return out;
    }
    size_t count(const std::string& event) const {
        const auto all = events();
        return static_cast<size_t>(std::count(all.begin(), all.end(), event));
    }
    // The events without the buffers.
    std::vector<std::string> markers() const {
        std::vector<std::string> out;
        for (const auto& e : events())
            if (e.rfind("buf ", 0) != 0)
                out.push_back(e);
        return out;
    }
    size_t totalBytes() const { return audio.size(); }
    std::vector<int16_t> samples() const {
        std::vector<int16_t> out(audio.size() / 2);
        std::memcpy(out.data(), audio.data(), out.size() * 2);
        return out;
    }

    std::wstring lastText;

private:
    // "started:<text>:<flags>" -> "started", "buffer:<bytes>:<rate>" -> "buf <bytes>@<rate>".
    static std::string shortText(const std::string& e) {
        if (e.rfind("started:", 0) == 0)
            return "started";
        if (e.rfind("buffer:", 0) == 0) {
            const size_t colon = e.rfind(':');
            return "buf " + e.substr(7, colon - 7) + "@" + e.substr(colon + 1);
        }
        return e;
    }
};

// A temporary data root and a voice module folder; the stand-in engine file is copied in.
class VoiceModuleFolder {
public:
    VoiceModuleFolder() {
        module = root / "module";
        std::filesystem::create_directories(module);
        ::chmod(module.c_str(), 0755);
        setenv("BRONTHEIM_HOME", (root / "home/").c_str(), 1);
        setenv("BRONTHEIM_REGISTRY", (root / "registry.db").c_str(), 1);
        setenv("BRONTHEIM_IPC_NS", ("test" + std::to_string(getpid())).c_str(), 1);
        settingsPath = root / "standin.conf";
        callLogPath = root / "calls.log";
        setenv("BRONTHEIM_TTS_STANDIN", settingsPath.c_str(), 1);
        settings("");
    }
    ~VoiceModuleFolder() { unsetenv("BRONTHEIM_TTS_STANDIN"); }
    // Copies the stand-in library into the module folder under its own name.
    void install(const std::string& builtLibrary) {
        const std::filesystem::path from(builtLibrary);
        std::filesystem::copy_file(from, module / from.filename(),
                                   std::filesystem::copy_options::overwrite_existing);
        ::chmod((module / from.filename()).c_str(), 0755);
    }
    // Writes the settings file; the call log is always on.
    void settings(const std::string& text) {
        std::ofstream(settingsPath) << "call_log = " << callLogPath.string() << "\n" << text;
    }
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        std::ifstream in(callLogPath);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    bool called(const std::string& prefix) const {
        for (const auto& c : calls())
            if (c.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    void clearCalls() const { std::ofstream(callLogPath, std::ios::trunc); }
    std::wstring dataDirectory() const {
        const std::string s = module.string() + "/";
        return std::wstring(s.begin(), s.end());
    }

    testsupport::TempDir temp{"tts-adapter"};
    const std::filesystem::path root = temp.path();
    std::filesystem::path module;
    std::filesystem::path settingsPath;
    std::filesystem::path callLogPath;
};

} // namespace adaptertest
