// System audio: input packets straight to the consumer on the receiver's thread and back to their
// pool, mismatched packets handed back undelivered, the helper thread's records and stop, and the
// volume, gain and sidetone maths.
#include "lib_vextrel/SYSAUDIO/SYSAUDIO.h"

#include "LoadableModules/VextrelIPM/tests/library/SYSAUDIO/SysaudioTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Runs the audio input path and the helper thread over fake devices, then checks the volume and
// sidetone formulas by themselves. A delivered packet passes through the library to consumer(),
// which notes it in g_seen under g_seenMutex and hands the buffer back, so the pool's free count
// shows who holds each packet. Raw records arrive on the delivering thread, value records on the
// helper's, which is why the list is locked and tests read it through a copy. The fixture starts
// the library for each test with an empty list.
struct Seen {
    int32_t kind;
    const void* data;
    float values[2];
    std::thread::id thread;
};
std::mutex g_seenMutex;
std::vector<Seen> g_seen;
// When set, consumer() leaves raw buffers outstanding and the test must return them itself.
bool g_keepBuffers = false;

// The raw pointer is kept only as an identity to compare or return, while the values are copied
// out. The buffer goes back after the lock is released, so g_seenMutex is not held during the call
// into the library.
void consumer(const SYSAUDIO_CONSUMER_RECORD* record, void*) {
    Seen seen{record->kind, nullptr, {}, std::this_thread::get_id()};
    if (record->kind == SYSAUDIO_RECORD_RAW)
        seen.data = record->u.raw;
    if (record->kind == SYSAUDIO_RECORD_VALUES)
        std::copy(record->u.values, record->u.values + 2, seen.values);
    {
        std::lock_guard<std::mutex> lock(g_seenMutex);
        g_seen.push_back(seen);
    }
    if (record->kind == SYSAUDIO_RECORD_RAW && !g_keepBuffers)
        SYSAUDIO_returnRawBuffer(record->u.raw);
}

// Returns a copy, so a test can walk the records while the helper thread may still be appending.
std::vector<Seen> seen() {
    std::lock_guard<std::mutex> lock(g_seenMutex);
    return g_seen;
}

void* g_captured = nullptr;
// Keeps the packet and does not return it, which leaves the pool one short until someone hands
// g_captured back.
void capture(void* data, uint32_t, uint32_t, uint32_t) {
    g_captured = data;
}

class SysaudioTest : public sysaudiotest::LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        {
            std::lock_guard<std::mutex> lock(g_seenMutex);
            g_seen.clear();
        }
        g_keepBuffers = false;
        ASSERT_EQ(0, SYSAUDIO_startup());
    }
    // Results are ignored on purpose: a test may have registered no consumer or have shut the
    // audio down already, and both calls then return a non-zero status.
    void TearDown() override {
        SYSAUDIO_unregisterInputCallback();
        SYSAUDIO_shutdown();
        LibraryTest::TearDown();
    }
    bridgetest::FakeInputStream& rawStream() { return *input->streams.at(0); }
};

TEST_F(SysaudioTest, InputPacketsGoStraightToTheConsumerAndBack) {
    ASSERT_EQ(0, SYSAUDIO_registerInputCallback(nullptr, consumer));
    // A second consumer is refused; the first one keeps the packets.
    EXPECT_EQ(6, SYSAUDIO_registerInputCallback(nullptr, [](const SYSAUDIO_CONSUMER_RECORD*, void*) {}));
    ASSERT_EQ(0, SYSAUDIO_startInput());
    // With the buffers held, two deliveries bring the pool of 4 down to 2 free packets, and the
    // two returns below bring it back to 4.
    g_keepBuffers = true;
    rawStream().deliver(320);
    rawStream().deliver(320);
    auto records = seen();
    ASSERT_EQ(2u, records.size());
    // On the receiver's thread (the one that delivered), kind 0, the packet's own record.
    EXPECT_EQ(std::this_thread::get_id(), records[0].thread);
    EXPECT_EQ(SYSAUDIO_RECORD_RAW, records[0].kind);
    EXPECT_EQ(2u, rawStream().pool->getNumFreePackets());
    for (const Seen& record : records)
        EXPECT_EQ(0, SYSAUDIO_returnRawBuffer(
                         static_cast<SYSAUDIO_AUDIO_RAW_DATA*>(const_cast<void*>(record.data))));
    EXPECT_EQ(4u, rawStream().pool->getNumFreePackets());
    EXPECT_EQ(2, SYSAUDIO_returnRawBuffer(nullptr));
}

TEST_F(SysaudioTest, MismatchedPacketsGoBackUndelivered) {
    ASSERT_EQ(0, SYSAUDIO_registerInputCallback(nullptr, consumer));
    ASSERT_EQ(0, SYSAUDIO_startInput());
    struct Case {
        uint32_t length;
        uint32_t format;
        bool assertion;
    };
    // Formats 0 and 1 each have an expected length, and a wrong one is logged as an assertion.
    // Formats 2 and 7 are turned away without one, even at the full raw-record size.
    const Case cases[] = {
        {60, 0, true},
        {sizeof(SYSAUDIO_AUDIO_RAW_DATA) + 4, 0, true},
        {99, 1, true},
        {sizeof(SYSAUDIO_AUDIO_RAW_DATA), 2, false},
        {sizeof(SYSAUDIO_AUDIO_RAW_DATA), 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " bytes, format " << c.format);
        // The assertion is counted per case, so lines logged by the case before must go.
        fieldDebug->clear();
        // A packet the receiver holds, taken by a capturing notification.
        QXLD_SetupAudioInputNotification(capture);
        rawStream().deliver(320);
        ASSERT_EQ(3u, rawStream().pool->getNumFreePackets());
        // Called by hand with the case's length and format, because capture() has taken the
        // notification's place. The free count going from 3 back to 4 shows that the refused
        // packet was returned.
        SYSAUDIO_audioInputCallBack(g_captured, c.length, c.format, 11025);
        EXPECT_EQ(4u, rawStream().pool->getNumFreePackets());
        EXPECT_TRUE(seen().empty());
        EXPECT_EQ(c.assertion, fieldDebug->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                                           L"FLDBUG ASSERT : length ==") == 1)
            << fieldDebug->dump();
    }
}

TEST_F(SysaudioTest, WithoutAConsumerPacketsGoBack) {
    EXPECT_EQ(5, SYSAUDIO_startInput());
    // SYSAUDIO_startInput() refuses with 5 without a consumer, so the device is started directly
    // to get a packet into the library anyway.
    ASSERT_TRUE(QXLD_AudioInputStart());
    rawStream().deliver(320);
    EXPECT_EQ(4u, rawStream().pool->getNumFreePackets());
    EXPECT_EQ(5, SYSAUDIO_unregisterInputCallback());
}

TEST_F(SysaudioTest, HelperForwardsValuesAndStopsOnShutdown) {
    ASSERT_EQ(0, SYSAUDIO_registerInputCallback(nullptr, consumer));
    uint16_t helper = PMS_INVALID_ID_NUM;
    ASSERT_EQ(PMS_SUCCESS, SYSMSG_getIdFromName("SYSAUDIO_THREAD", &helper));
    // The starter's own node is untouched by the helper's.
    uint16_t mine = 0;
    EXPECT_NE(PMS_SUCCESS, PMS_getMyId(&mine));
    const float values[2] = {1.5f, -2.25f};
    ASSERT_EQ(PMS_SUCCESS,
              SYSMSG_send(PMS_INVALID_ID_NUM, helper, SYSAUDIO_MSG_VALUES, values, sizeof values, 0));
    // The helper handles the message on its own thread, so the test polls for up to 5 seconds. The
    // size check that follows reports a timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (seen().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    const auto records = seen();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(SYSAUDIO_RECORD_VALUES, records[0].kind);
    EXPECT_EQ(1.5f, records[0].values[0]);
    EXPECT_EQ(-2.25f, records[0].values[1]);
    EXPECT_NE(std::this_thread::get_id(), records[0].thread);

    // A second startup is refused with 1 and leaves the running instance alone, so the next
    // shutdown still succeeds. Only the shutdown after that finds nothing to stop and returns 1.
    EXPECT_EQ(1, SYSAUDIO_startup());
    EXPECT_EQ(0, SYSAUDIO_shutdown());
    EXPECT_TRUE(waitForNode("SYSAUDIO_THREAD", false));
    EXPECT_EQ(1, SYSAUDIO_shutdown());
    EXPECT_EQ(2, SYSAUDIO_registerOutputFilter(nullptr));
    EXPECT_TRUE(fieldDebug->has(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                L"SYSAUDIO_registerOutputFilter Failure: no valid audio device avaliable"))
        << fieldDebug->dump();
}

TEST_F(SysaudioTest, HelperIsProfiledAndShutdownStillWaitsForItsEnd) {
    PROFILER_printTimes();
    EXPECT_EQ(1u, fieldDebug->countLines(L"h SysAudio helper ")) << fieldDebug->dump();
    // The profiler's handle and the one shutdown waits on are two: the helper's end is seen.
    EXPECT_EQ(0, SYSAUDIO_shutdown());
    fieldDebug->clear();
    PROFILER_printTimes();
    EXPECT_EQ(0u, fieldDebug->countLines(L"h SysAudio helper ")) << fieldDebug->dump();
}

TEST(SysaudioMaths, VolumeLevelsDecibelsAndBoost) {
    using namespace Vextrel::Sysaudio;
    struct Case {
        int32_t level;
        double db;
        int32_t boost;
        double hardwareDb;
    };
    // Levels are 3.3 dB apart from 71.8, so level 11 is 71.8 + 10 * 3.3 = 104.8. The boost grows
    // in 3 dB steps until the rest is below 101.5: for level 12, 108.1 - 6 = 102.1 is too high, so
    // 9 is taken and 99.1 remains. At level 13 even 9 leaves 102.4, and the hardware value is
    // capped at 101.5.
    const Case cases[] = {
        {1, 71.8, 0, 71.8},   {10, 101.5, 0, 101.5}, {11, 104.8, 6, 98.8},
        {12, 108.1, 9, 99.1}, {13, 111.4, 9, 101.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_NEAR(c.db, levelToDb(c.level), 1e-9);
        EXPECT_EQ(c.level, dbToLevel(levelToDb(c.level)));
        const Boost boost = boostFor(levelToDb(c.level));
        EXPECT_EQ(c.boost, boost.boostDb);
        EXPECT_NEAR(c.hardwareDb, boost.hardwareDb, 1e-9);
    }
    // 101.8 is not below 101.5: 3 dB is not enough.
    EXPECT_EQ(6, boostFor(104.8).boostDb);
    // The two conversions are not inverses: unitsToDb() spreads 60.0 to 101.5 dB over 0 to 65535,
    // while dbToUnits() spreads 71.8 to 101.5 dB over the given device range. Halfway up the
    // latter is 1000 + 59000 / 2 = 30500.
    EXPECT_NEAR(60.0, unitsToDb(0), 1e-9);
    EXPECT_NEAR(101.5, unitsToDb(65535), 0.01);
    EXPECT_EQ(1000u, dbToUnits(1000, 60000, 50.0));   // clamped to 71.8
    EXPECT_EQ(60000u, dbToUnits(1000, 60000, 120.0)); // clamped to 101.5
    EXPECT_EQ(30500u, dbToUnits(1000, 60000, 71.8 + 29.7 / 2));
}

TEST(SysaudioMaths, SidetoneLevels) {
    using namespace Vextrel::Sysaudio;
    // Level 6 is the maximum gain and each level below it is 1.3 dB less, so 8.7 gives 6 - 1.3 * 5
    // / 6.5 = 5. Gains above the maximum are held at 6.
    EXPECT_EQ(5, sidetoneLevel(10.0f, -20.0f, 8.7f));
    EXPECT_EQ(6, sidetoneLevel(10.0f, -20.0f, 10.0f));
    EXPECT_EQ(0, sidetoneLevel(10.0f, -20.0f, -20.0f));
    EXPECT_EQ(6, sidetoneLevel(10.0f, -20.0f, 15.0f));
    // 6 - 3.25 * 5 / 6.5 = 3.5 exactly: toward zero.
    EXPECT_EQ(3, sidetoneLevel(10.0f, -20.0f, 6.75f));
    // 6 - 3.24 * 5 / 6.5 is about 3.508, just past the half, so it rounds up.
    EXPECT_EQ(4, sidetoneLevel(10.0f, -20.0f, 6.76f));
    EXPECT_FLOAT_EQ(10.0f - 1.3f, sidetoneGain(10.0f, -20.0f, 5));
    // Level 0 lies outside the 1.3 dB steps and stands for the minimum gain itself, so the round
    // trip below starts at level 1.
    EXPECT_FLOAT_EQ(-20.0f, sidetoneGain(10.0f, -20.0f, 0));
    for (int32_t level = 1; level <= 6; ++level)
        EXPECT_EQ(level, sidetoneLevel(10.0f, -20.0f, sidetoneGain(10.0f, -20.0f, level))) << level;
}

} // namespace
