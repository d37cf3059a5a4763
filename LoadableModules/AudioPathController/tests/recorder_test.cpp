// Recording through the controller's recording service: wave output, cancellation, limits and
// the confinement of recording paths.
#include "LoadableModules/AudioPathController/tests/ControllerHarness.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace apctest;
namespace fs = std::filesystem;

namespace {

// Records through the controller with fake audio interfaces and checks the files that come out.
// Each fixture test starts with one active interface of type 100; startRecording() adds a receiver
// to its input, deliver() pushes bytes through, and the recording ends by stopRecording(), by a
// change of interface or mode, by another start, or at its maximum length. The receiver count of
// the input shows whether a recording is still attached. Results are read back from the Recordings
// folder with readFile and u32At.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t u32At(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    // Runs from the highest byte down, because the field is little-endian: 11 2B 00 00 (hex)
    // becomes 0x2B11 = 11025.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(bytes[offset + static_cast<size_t>(i)]);
    return value;
}

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        wired = h.makeAi(L"ZEDOV32 Analog AI", 11025);
        // The controller is initialised before the interface is registered with it.
        h.controller->initialize();
        h.registerAi(wired, 100);
        name = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // Where a relative path given to startRecording() ends up.
    fs::path recording(const std::string& file) const { return fs::path(dataRoot()) / "Recordings" / file; }

    ControllerHarness h;
    std::shared_ptr<FakeAudioInterface> wired;
    std::string name;
};

TEST_F(RecorderTest, OneSecondAt11025HzBecomesAWaveFile) {
    const std::wstring path = OSIL::widen(name + ".wav");
    ASSERT_TRUE(h.controller->startRecording(0, path));
    EXPECT_TRUE(h.controller->isRecording());
    // Ten buffers of 2205 bytes are 22050 bytes, one second of 16-bit mono at 11025 Hz. Each
    // buffer is filled with its own index, so the last byte of the file tells whether the order
    // was kept.
    for (int i = 0; i < 10; ++i)
        wired->input->deliver(std::vector<uint8_t>(2205, static_cast<uint8_t>(i)));
    ASSERT_TRUE(h.controller->stopRecording());
    EXPECT_FALSE(h.controller->isRecording());
    EXPECT_EQ(0u, wired->input->receiverCount());

    const std::string bytes = readFile(recording(name + ".wav"));
    ASSERT_EQ(44u + 22050u, bytes.size());
    // 44 + 22050 - 8 = 22086.
    EXPECT_EQ(22086u, u32At(bytes, 4));
    EXPECT_EQ(11025u, u32At(bytes, 24));
    EXPECT_EQ(22050u, u32At(bytes, 40));
    EXPECT_EQ(9, bytes.back()); // written in order

    // A second stop has nothing to end: it returns false and logs the warning.
    EXPECT_FALSE(h.controller->stopRecording());
    EXPECT_TRUE(h.logger->has(LOG_LEVEL_WARN, L"Not recording!"));
}

TEST_F(RecorderTest, InterfaceOrModeChangeCancelsTheRecording) {
    auto headset = h.makeAi(L"DRAVO V1", 11025);
    h.registerAi(headset, 101);
    ASSERT_TRUE(h.controller->startRecording(0, OSIL::widen(name + "-1.raw")));
    wired->input->deliver(std::vector<uint8_t>(100, 1));
    HeadsetInfo info;
    // Must be the type the headset was registered under, 101, for the event to select it.
    info.setAiType(101);
    // The connect event makes the headset the active interface, and that cancels the recording
    // running on the wired one.
    headset->statusListener->onHeadsetConnect(info);
    EXPECT_FALSE(h.controller->isRecording());
    EXPECT_TRUE(h.logger->has(LOG_LEVEL_WARN,
                              L"Changing Audio Interface while we're recording: cancelling recording"));

    // The next recording takes the new interface's microphone.
    ASSERT_TRUE(h.controller->startRecording(0, OSIL::widen(name + "-2.raw")));
    // Shows which microphone is recorded: the receiver now sits on the headset's input.
    EXPECT_EQ(1u, headset->input->receiverCount());
    // A change of mode cancels as well, with the interface left as it is.
    h.controller->setSupervisorAudioMode(2);
    EXPECT_FALSE(h.controller->isRecording());
}

TEST_F(RecorderTest, SecondStartClosesTheFirstRecording) {
    ASSERT_TRUE(h.controller->startRecording(0, OSIL::widen(name + "-1.raw")));
    // Succeeds although a recording is running; the first one is ended on the way.
    ASSERT_TRUE(h.controller->startRecording(0, OSIL::widen(name + "-2.raw")));
    EXPECT_TRUE(h.logger->has(LOG_LEVEL_WARN,
                              L"Was already recording; cancelling and discarding the existing recording."));
    // One receiver, not two: the first recording has been detached, so the bytes below go into the
    // second file only.
    EXPECT_EQ(1u, wired->input->receiverCount());
    wired->input->deliver(std::vector<uint8_t>(6, 7));
    ASSERT_TRUE(h.controller->stopRecording());
    // Six bytes of value 7, and no header in a raw file.
    EXPECT_EQ(std::string(6, 7), readFile(recording(name + "-2.raw")));
    EXPECT_TRUE(fs::exists(recording(name + "-1.raw")));
}

TEST_F(RecorderTest, RefusedPathsOpenNoRecording) {
    // A refused path is reported by an exception, not by a false result, and leaves no receiver on
    // the input.
    EXPECT_THROW(h.controller->startRecording(0, L"../outside.wav"), OSIL::FileCreationError);
    EXPECT_THROW(h.controller->startRecording(0, OSIL::widen(dataRoot() + "/abs.wav")),
                 OSIL::FileCreationError);
    EXPECT_THROW(h.controller->startRecording(0, L"take.pcm"), UnknownFileTypeError);
    EXPECT_FALSE(h.controller->isRecording());
    EXPECT_EQ(0u, wired->input->receiverCount());
    // One step up from Recordings is the data root, so that is where an escaped file would lie.
    EXPECT_FALSE(fs::exists(fs::path(dataRoot()) / "outside.wav"));
}

TEST_F(RecorderTest, MaximumLengthEndsTheRecordingWithoutWritingThatBuffer) {
    // The first argument is the maximum length in milliseconds.
    ASSERT_TRUE(h.controller->startRecording(1, OSIL::widen(name + ".raw")));
    // Let the 1 ms limit pass (the clock, not another thread, is what we wait for).
    const uint32_t start = OSIL::getTickCount();
    while (OSIL::getTickCount() - start < 3) {
    }
    // The limit is noticed when a buffer arrives, so one has to be delivered after the time has
    // passed.
    wired->input->deliver(std::vector<uint8_t>(64, 1));
    // The recording ends by itself and not in a call made by the test, so the test waits for the
    // closing log line before it looks at the state or the file.
    ASSERT_TRUE(h.logger->waitForText(L"Recording has hit maximum length"));
    ASSERT_TRUE(h.logger->waitForText(L"< Recorder::stopRecording"));
    EXPECT_FALSE(h.controller->isRecording());
    // None of the 64 bytes were written, and a raw file has no header that would add to its size.
    EXPECT_EQ(0u, fs::file_size(recording(name + ".raw")));

    // The stop that comes after the recording ended by itself succeeds without a warning; the
    // next one finds nothing to stop.
    EXPECT_TRUE(h.controller->stopRecording());
    EXPECT_FALSE(h.logger->has(LOG_LEVEL_WARN, L"Not recording!"));
    EXPECT_FALSE(h.controller->stopRecording());
    EXPECT_TRUE(h.logger->has(LOG_LEVEL_WARN, L"Not recording!"));
}

TEST(RecorderWithoutInterface, StartWithoutActiveInterfaceThrows) {
    ControllerHarness h;
    h.controller->initialize();
    // No interface has been registered, so there is no microphone to record from.
    EXPECT_THROW(h.controller->startRecording(0, L"x.raw"), AudioInterfaceUnavailableException);
    EXPECT_FALSE(h.controller->isRecording());
}

} // namespace
