// espeak-ng shared by library copies of the synthesis core: started once for all copies, and
// kept loaded with its thread once the copies are unloaded, so that the thread never waits in
// code that is gone; a copy loaded later speaks on the same espeak-ng. This program links neither
// espeak-ng nor the synthesis core, so only the copies it loads bring them in.
#include "DidaruzuDovodoro/SystemInterfaceLayer/DynamicLibrary.h"
#include "testing/support/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

size_t threadCount() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                             std::filesystem::directory_iterator()));
}

bool espeakMapped() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("libespeak-ng") != std::string::npos)
            return true;
    return false;
}

// One copy of the probe library under its own file name.
class ProbeCopy {
public:
    ProbeCopy(const testsupport::TempDir& dir, const std::string& name) {
        const std::filesystem::path path = dir.path() / name;
        std::filesystem::copy_file(SPEECH_PROBE_LIBRARY, path,
                                   std::filesystem::copy_options::overwrite_existing);
        if (!library_.open(path.wstring()))
            throw std::runtime_error("cannot load " + path.string());
    }
    // Samples espeak-ng gave for the text through this copy.
    size_t speak(const char* text) {
        auto* speak = library_.findSymbolAs<size_t(const char*)>("speech_probe_speak");
        return speak ? speak(text) : 0;
    }
    void unload() { library_.close(); }

private:
    OSIL::DynamicLibrary library_;
};

} // namespace

TEST(EspeakSession, EspeakNgStaysWithItsThreadAfterTheLastCopyAndALaterCopySpeaksOnIt) {
    testsupport::TempDir dir("espeak-session");
    ProbeCopy copy(dir, "probe.so");
    const size_t first = copy.speak("pick four");
    EXPECT_GT(first, 10000u);
    const size_t running = threadCount();
    copy.unload();
    EXPECT_TRUE(espeakMapped()); // its thread waits in its code
    EXPECT_EQ(threadCount(), running);

    ProbeCopy again(dir, "probe.so");
    EXPECT_EQ(again.speak("pick four"), first);
    EXPECT_EQ(threadCount(), running); // not started a second time
    again.unload();
    EXPECT_TRUE(espeakMapped());
}

TEST(EspeakSession, CopiesShareOneEspeakNg) {
    testsupport::TempDir dir("espeak-session");
    ProbeCopy a(dir, "a.so");
    const size_t spoken = a.speak("aisle twelve");
    ASSERT_GT(spoken, 10000u);
    const size_t withOne = threadCount();

    ProbeCopy b(dir, "b.so");
    EXPECT_EQ(b.speak("aisle twelve"), spoken);
    EXPECT_EQ(threadCount(), withOne); // espeak-ng was not started a second time

    a.unload();
    EXPECT_EQ(b.speak("aisle twelve"), spoken);
    b.unload();
    EXPECT_EQ(threadCount(), withOne);
}
