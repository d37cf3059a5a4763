// Output stream, prompt notices and timing marks: the failure modes of each function, and the
// submit of PCM into the stream's own packets.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_AudioOutput.h"

#include "LoadableModules/VextrelIPM/bridge/tests/AudioFakes.h"

#include <cstring>
#include <functional>

using namespace bridgetest;

namespace {

constexpr size_t CAPACITY = 64;

struct OutputCall {
    const wchar_t* function;
    std::function<std::wstring()> call;
    std::wstring fallback;
    std::wstring normal;
    int missingLevel;
    const wchar_t* missingText;
};

std::wstring b(bool value) {
    return value ? L"true" : L"false";
}

const std::vector<OutputCall> CALLS = {
    {L"QXLD_AudioOutputGetSampleRate", [] { return std::to_wstring(QXLD_AudioOutputGetSampleRate()); }, L"0",
     L"22050", DidaruzuDovodoro::LOG_LEVEL_INFO, L"Can't get sample rate.  No stream available"},
    {L"QXLD_AudioOutputIsPending", [] { return std::to_wstring(QXLD_AudioOutputIsPending()); }, L"0", L"3",
     DidaruzuDovodoro::LOG_LEVEL_DEBUG, L"Can't be pending output.  No stream available"},
    {L"QXLD_AudioOutputReset", [] { return b(QXLD_AudioOutputReset()); }, L"false", L"true",
     DidaruzuDovodoro::LOG_LEVEL_INFO, L"Can't reset audio output.  No stream available"},
    {L"QXLD_AudioOutputNotifyPromptStart", [] { return QXLD_AudioOutputNotifyPromptStart(), std::wstring(); },
     L"", L"", DidaruzuDovodoro::LOG_LEVEL_DEBUG,
     L"Can't send prompt start notification. No output stream available"},
    {L"QXLD_AudioOutputNotifyPromptEnd", [] { return QXLD_AudioOutputNotifyPromptEnd(), std::wstring(); },
     L"", L"", DidaruzuDovodoro::LOG_LEVEL_DEBUG,
     L"Can't send prompt end notification. No output stream available"},
    {L"QXLD_markPromptStart", [] { return QXLD_markPromptStart(L"Ready", 1234), std::wstring(); }, L"", L"",
     DidaruzuDovodoro::LOG_LEVEL_WARN,
     L"Unable to mark start of prompt.  Speech Performance Tracking Service not available."},
    {L"QXLD_markFirstAudioBuffer", [] { return QXLD_markFirstAudioBuffer(99), std::wstring(); }, L"", L"",
     DidaruzuDovodoro::LOG_LEVEL_WARN,
     L"Unable to mark first audio Buffer.  Speech Performance Tracking Service not available."},
    {L"QXLD_RefreshSamplingFrequency", [] { return QXLD_RefreshSamplingFrequency(), std::wstring(); }, L"",
     L"", DidaruzuDovodoro::LOG_LEVEL_WARN, L"No APC service to refresh the sampling frequency"},
};

class AudioOutputTest : public FamilyTest {
protected:
    void useServices(Mode mode) override {
        stream->mode = tracking->mode = apc->mode = mode;
        if (mode == Mode::NoRecord) {
            releaseRecord();
        } else if (mode != Mode::Missing) {
            record->outputAudioStream = stream;
            record->speechPerformanceTrackingService = tracking;
            record->audioPathControlService = apc;
        }
    }
    bool submit(size_t length, uint8_t fill = 0x5a) {
        std::vector<uint8_t> samples(length, fill);
        return QXLD_AudioOutputSubmit(samples.data(), static_cast<unsigned long>(length));
    }

    std::shared_ptr<FakeOutputStream> stream = std::make_shared<FakeOutputStream>(2, CAPACITY);
    std::shared_ptr<FakeTracking> tracking = std::make_shared<FakeTracking>();
    std::shared_ptr<FakeAudioPathControl> apc = std::make_shared<FakeAudioPathControl>();
};

TEST_F(AudioOutputTest, EveryCallAnswersItsDefaultUnlessTheServiceAnswers) {
    forEachCase(CALLS, [&](const OutputCall& call, Mode mode) {
        EXPECT_EQ(mode == Mode::Normal ? call.normal : call.fallback, call.call());
        if (mode == Mode::Missing) {
            EXPECT_EQ(1u, logger->count(call.missingLevel, call.missingText)) << logger->dump();
        }
        expectFailureLines(mode, call.function);
        if (mode == Mode::Normal) {
            EXPECT_EQ(0u, logger->size()) << logger->dump();
        }
    });
}

TEST_F(AudioOutputTest, MarksAndNoticesReachTheirServices) {
    useServices(Mode::Normal);
    QXLD_markPromptStart(L"Ready", 1234);
    QXLD_markFirstAudioBuffer(99);
    QXLD_AudioOutputNotifyPromptStart();
    QXLD_AudioOutputNotifyPromptEnd();
    QXLD_RefreshSamplingFrequency();
    EXPECT_EQ((std::vector<std::string>{"promptStart Ready 1234", "firstBuffer 99"}), tracking->log.get());
    EXPECT_EQ((std::vector<std::string>{"promptStart", "promptEnd"}), stream->log.get());
    EXPECT_EQ(std::vector<std::string>{"matchOutputSampleRate"}, apc->log.get());
}

TEST_F(AudioOutputTest, SubmitFillsAPacketUpToItsCapacity) {
    useServices(Mode::Normal);
    EXPECT_TRUE(submit(CAPACITY, 0x11));
    EXPECT_TRUE(submit(0));
    ASSERT_EQ(2u, stream->written.size());
    const auto full = downcastToRawPacket(stream->written[0]);
    EXPECT_EQ(PACKET_FORMAT_RAW, full->format);
    EXPECT_EQ(22050, full->sampleRate);
    EXPECT_EQ(22050, full->data.sampleRate);
    EXPECT_EQ(std::vector<uint8_t>(CAPACITY, 0x11), full->data.buffer);
    EXPECT_EQ(static_cast<int32_t>(CAPACITY / 2), full->data.sampleCount);
    const auto empty = downcastToRawPacket(stream->written[1]);
    EXPECT_TRUE(empty->data.buffer.empty());
    EXPECT_EQ(0, empty->data.sampleCount);
    EXPECT_EQ(0u, logger->size()) << logger->dump();
}

TEST_F(AudioOutputTest, SubmitRefusesWhatDoesNotFitAndGivesThePacketBack) {
    useServices(Mode::Normal);
    EXPECT_FALSE(submit(CAPACITY + 1));
    EXPECT_TRUE(
        logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN, L"Audio buffer provided: 65 exceeds limit of: 64"))
        << logger->dump();
    EXPECT_TRUE(stream->written.empty());
    EXPECT_EQ(2u, stream->pool->getNumFreePackets());
}

TEST_F(AudioOutputTest, SubmitFailsWithoutStreamPacketOrRecord) {
    useServices(Mode::Normal);
    EXPECT_TRUE(submit(8));
    EXPECT_TRUE(submit(8));
    EXPECT_FALSE(submit(8)); // both packets are queued
    EXPECT_TRUE(
        logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN, L"Can't submit audio buffer.  No token available."));

    record->outputAudioStream.reset();
    EXPECT_FALSE(submit(8));
    EXPECT_TRUE(
        logger->has(DidaruzuDovodoro::LOG_LEVEL_WARN, L"Can't submit audio buffer.  No stream available"));

    releaseRecord();
    EXPECT_FALSE(submit(8));
}

} // namespace
