// The DRVCOMM session: set-up, sequence numbers, the error report, shutdown from every thread,
// the supervision timer on a fake clock, and the headset's output flow control.
#include "SessionRig.h"

#include "DidaruzuDovodoro/Audio/AudioPacketFactory.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"

#include <future>
#include <set>
#include <stdexcept>
#include <thread>

using namespace drvcommtest;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;

// The rig holds the first packet the session wrote. Its ten bytes are the six-byte command header,
// the wanted bits at offset 6 and the mask at offset 8. With a mask of 0xFFFF every bit is stated
// as wanted or not wanted, so nothing is left to the headset's earlier state.
TEST(SessionSetUp, FirstCommandIsFeatureControlWithEveryMaskBitAndSequenceOne) {
    SessionRig rig(RigOptions{.featureBits = 0x0206});
    const WirePacket& first = rig.firstPacket;
    ASSERT_EQ(first.bytes.size(), 10u);
    EXPECT_TRUE(first.isCommand(0x02));
    EXPECT_EQ(first.srcId(), 99);
    EXPECT_EQ(first.sequence(), 1);
    EXPECT_EQ(first.u16(6), 0x0206);
    EXPECT_EQ(first.u16(8), 0xFFFF);
    EXPECT_EQ(rig.session->getFeatureBits(), 0x0206);
    EXPECT_TRUE(rig.logger->containsLine(L"DRVCOMM class was constructed successfully. this = 0x"));
}

// The counter runs 1..255 and then back to 1. Index n holds n + 2 up to index 253 (255), and index
// 254 holds 1.
TEST(SessionSetUp, SequenceNumbersRunToTwoHundredFiftyFiveThenOneNeverZero) {
    SessionRig rig;
    // 1 went to the feature-control command.
    std::vector<int> seen;
    // 600 calls go through the wrap at 255 twice, so a counter that handles only the first wrap
    // fails here.
    for (int i = 0; i < 600; ++i)
        seen.push_back(rig.session->nextSequenceNumber());
    EXPECT_EQ(seen[0], 2);
    EXPECT_EQ(seen[253], 255);
    EXPECT_EQ(seen[254], 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 0), 0);
    // Checking each neighbour catches a skipped or repeated number anywhere, not just at the three
    // spots above. The last entry, index 599, is 91.
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], seen[i - 1] == 255 ? 1 : seen[i - 1] + 1) << "at " << i;
    // The wire carries the same counter.
    ASSERT_EQ(rig.session->queryStatus(), 0);
    // The query was numbered by the session itself, so it must continue where the direct calls
    // stopped: 92 after 91. The packets returned end with the one that was waited for, hence
    // back().
    auto packets = rig.peer->until(0x08);
    ASSERT_TRUE(packets);
    EXPECT_EQ(packets->back().sequence(), seen.back() == 255 ? 1 : seen.back() + 1);
}

// The total stays below one round of 255 on purpose: in a longer run numbers would repeat rightly,
// and a repeat could no longer be told from two threads drawing the same number.
TEST(SessionSetUp, SequenceNumbersFromManyThreadsAreUniqueWithinOneRound) {
    SessionRig rig;
    // All four vectors exist before the first thread starts. Each thread appends only to its own,
    // so the references stay valid and the results need no lock.
    std::vector<std::vector<int>> perThread(4);
    std::vector<std::thread> threads;
    for (auto& out : perThread)
        threads.emplace_back([&rig, &out] {
            for (int i = 0; i < 60; ++i)
                out.push_back(rig.session->nextSequenceNumber());
        });
    // The vectors may be read only after every thread has been joined.
    for (auto& t : threads)
        t.join();
    std::set<int> all;
    for (const auto& out : perThread)
        all.insert(out.begin(), out.end());
    EXPECT_EQ(all.size(), 240u); // 240 numbers from 2..241: none repeated
    EXPECT_EQ(all.count(0), 0u);
}

// Each row supplies what the earlier checks ask for and lacks the argument of its own check. The
// first row lacks everything, yet must name the notification receiver, which fixes that check as
// the first.
TEST(SessionConstruction, MissingArgumentsAreRefusedInOrder) {
    auto logger = std::make_shared<testsupport::CapturingLogger>();
    int peerFd = -1;
    auto channel = testsupport::SocketChannel::makePair(&peerFd);
    Peer peer(peerFd);
    auto receiver = std::make_shared<RecordingReceiver>();
    auto audio = std::make_shared<NullAudioReceiver>();
    auto sender = std::make_shared<CountingSender>();
    // One constructor call: which arguments are given, the exact exception text, and whether that
    // text must also be in the log at error level. Only the missing notification receiver is
    // expected to leave no such line.
    struct Case {
        bool receiver, audio, encoded, raw, channel;
        const char* message;
        bool logged;
    };
    const Case cases[] = {
        {false, false, false, false, false, "DRVCOMM construction failed, spNotificationReceiver is NULL",
         false},
        {true, false, false, false, false, "DRVCOMM construction failed, spAudioReceiver is NULL", true},
        {true, true, false, true, true, "DRVCOMM construction failed, spEncodedAudioSender is NULL", true},
        {true, true, true, false, true, "DRVCOMM construction failed, spRawAudioSender is NULL", true},
        {true, true, true, true, false, "DRVCOMM construction failed, Must have valid Comm Channel", true},
    };
    for (const Case& c : cases) {
        // Without this a line logged for an earlier row could satisfy or spoil the check of a
        // later one.
        logger->clear();
        try {
            // The same sender object serves both the encoded and the raw role, since only null or
            // not null matters here.
            DRVCOMM session(c.channel ? channel : nullptr, c.receiver ? receiver : nullptr,
                            c.audio ? audio : nullptr, c.encoded ? sender : nullptr, c.raw ? sender : nullptr,
                            0, 2000, 10000, 10000, 9000, 12, logger);
            ADD_FAILURE() << "constructed without " << c.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
            // Widening character by character works because the messages are plain ASCII.
            const std::string narrow(c.message);
            EXPECT_EQ(logger->has(LOG_LEVEL_ERROR, std::wstring(narrow.begin(), narrow.end())), c.logged)
                << c.message;
        }
    }
    // Nothing reached the headset.
    EXPECT_FALSE(peer.next(50ms).has_value());
}

// When a constructor throws, no destructor runs for the object. The constructor must therefore
// itself close the channel and end the threads it has already started before the exception leaves
// it.
TEST(SessionConstruction, TimerThatCannotStartThrowsAndStopsTheThreads) {
    auto logger = std::make_shared<testsupport::CapturingLogger>();
    int peerFd = -1;
    auto channel = testsupport::SocketChannel::makePair(&peerFd);
    Peer peer(peerFd);
    FakeClock clock;
    try {
        // A period of 0 cannot be set.
        DRVCOMM session(channel, std::make_shared<RecordingReceiver>(), std::make_shared<NullAudioReceiver>(),
                        std::make_shared<CountingSender>(), std::make_shared<CountingSender>(), 0, 1000000, 0,
                        10000, 9000, 12, logger, clock.clock());
        // Reached only if no exception came; without it a construction that succeeds would pass
        // unnoticed.
        ADD_FAILURE() << "constructed with a timer period of 0";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Call to timeSetEvent failed in DRVCOMM constructor");
    }
    EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, L"Call to timeSetEvent failed in DRVCOMM constructor"));
    // The session closed the channel on its way out, and no thread outlived it.
    EXPECT_TRUE(peer.closedWithin());
    // The test keeps its own reference to the channel, so its state can still be asked after the
    // failed session is gone.
    EXPECT_FALSE(channel->isOpen());
    EXPECT_FALSE(logger->contains(L"join timed out"));
}

// Six threads race with two different error codes and a seventh report follows when all is over.
// Only the first report may reach the receiver and start the shutdown.
TEST(SessionError, ManyReportsFromManyThreadsGiveOneOnErrorAndOneShutdown) {
    SessionRig rig;
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back(
            [&rig, i] { rig.session->reportError(i % 2 ? DRVCOMM_ERROR_COMMUNICATION : DRVCOMM_ERROR_APP); });
    for (auto& t : threads)
        t.join();
    rig.session->reportError(DRVCOMM_ERROR_APP);
    // Which thread wins is up to the scheduler, so either code is accepted below, but only one
    // entry.
    const auto errors = rig.receiver->errorCodes();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0] == 0 || errors[0] == 1);
    // The text stops before the name of the error, so the count covers both codes.
    EXPECT_EQ(rig.logger->countContaining(LOG_LEVEL_ERROR, L"Error detected: DRVCOMM_ERROR_"), 1u);
    EXPECT_EQ(rig.logger->count(LOG_LEVEL_INFO, L"Entered DRVCOMM::ShutDown, starting ShutDown process"), 1u);
    EXPECT_TRUE(rig.session->isInErrorState());
    EXPECT_TRUE(rig.peer->closedWithin());
    // Every operation is refused from now on.
    EXPECT_EQ(rig.session->queryStatus(), 1);
    EXPECT_EQ(rig.session->setOutputVolume(3), 1);
    EXPECT_EQ(rig.session->sendGenericCommand(DRVCOMM_Library::COMMAND_QUERY_PACKET_PING), 1);
}

// The first reporter is kept inside onError while five others report. They must come back without
// waiting for it; if they did wait, the hook would run into its deadline and leave the flag false.
TEST(SessionError, ReportsDuringTheFirstOnErrorReturnAtOnce) {
    SessionRig rig;
    std::atomic<int> returned{0};
    std::atomic<bool> othersReturnedDuringOnError{false};
    rig.receiver->onErrorHook = [&] {
        // The other reporters must not wait for this report (a writer waiting here would stall
        // the shutdown that joins it).
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        // Five, not six: the sixth reporter is the one running this hook and cannot have returned
        // yet. The deadline turns a deadlock into a failed check instead of a hanging test.
        while (returned.load() < 5 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        othersReturnedDuringOnError = returned.load() >= 5;
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            rig.session->reportError(DRVCOMM_ERROR_COMMUNICATION);
            // Counted after reportError() has returned, which is the event the hook waits for.
            ++returned;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_TRUE(othersReturnedDuringOnError);
    EXPECT_EQ(rig.receiver->errorCodes().size(), 1u);
}

TEST(SessionError, CommunicationErrorMessageAndChannelLossFromThePeer) {
    SessionRig rig;
    // The headset goes away: the reader reports a communication error, once.
    rig.peer.reset();
    // The error arrives on the reader's thread, so it has to be waited for.
    ASSERT_TRUE(rig.receiver->waitFor([&] { return !rig.receiver->errors.empty(); }));
    EXPECT_EQ(rig.receiver->errorCodes(), std::vector<int32_t>{DRVCOMM_ERROR_COMMUNICATION});
    // Waited for rather than looked up at once: the receiver being told does not mean that the
    // reader has already written this line.
    EXPECT_TRUE(
        rig.logger->waitForText(L"Error detected: DRVCOMM_ERROR_COMMUNICATION. Last comm channel error: "));
    // The reader shuts the session down after that line: its first line says it has begun.
    EXPECT_TRUE(rig.logger->waitForText(L"Entered DRVCOMM::ShutDown, starting ShutDown process"));
    EXPECT_TRUE(rig.session->isShutDown());
}

// A packet that breaks the framing is an application error and not a communication error, although
// it came over the channel: the link itself still works.
TEST(SessionError, CorruptPacketEndsTheSessionWithAnAppError) {
    SessionRig rig;
    // The six bytes read as length 0, source 0x63 (99), class 1, sequence 1 byte 0 and code 0. A
    // walk that adds the length to its position would stay on this packet for ever.
    rig.peer->send({0x00, 0x00, 0x63, 0x01, 0x00, 0x00}); // length 0 would never advance the walk
    ASSERT_TRUE(rig.receiver->waitFor([&] { return !rig.receiver->errors.empty(); }));
    EXPECT_EQ(rig.receiver->errorCodes(), std::vector<int32_t>{DRVCOMM_ERROR_APP});
    EXPECT_TRUE(rig.logger->waitForText(L"Error detected: DRVCOMM_ERROR_APP"));
    EXPECT_TRUE(rig.peer->closedWithin());
}

// The bad bytes are in the channel before the session is built, so the reader can fail while the
// constructor is still running. Construction must still finish and leave an object that can be
// asked and destroyed.
TEST(SessionError, ReaderFailingDuringConstructionLeavesASessionThatIsShutDown) {
    // The reader and the constructor race, so ten rounds give different interleavings a chance.
    for (int round = 0; round < 10; ++round) {
        // The length field says 2, which is less than the four bytes that hold length, source and
        // class.
        SessionRig rig(RigOptions{.sentBeforeStart = {0x02, 0x00, 0x63, 0x01}}); // shorter than its header
        ASSERT_TRUE(rig.receiver->waitFor([&] { return !rig.receiver->errors.empty(); }));
        EXPECT_EQ(rig.receiver->errorCodes(), std::vector<int32_t>{DRVCOMM_ERROR_APP});
        // The channel closes after the timer is stopped.
        EXPECT_TRUE(rig.peer->closedWithin());
        // Checked only after the channel is seen closed. Reading the id straight after the error
        // could still find the timer running.
        EXPECT_EQ(rig.session->getTimerId(), 0u);
        EXPECT_EQ(rig.session->queryStatus(), 1);
    }
}

TEST(SessionShutdown, SecondShutdownOnlyLogsAndLateTicksDoNothing) {
    SessionRig rig;
    // The id is saved now because getTimerId() returns 0 after the shutdown, and the late ticks
    // below need the old one.
    const uint32_t id = rig.session->getTimerId();
    ASSERT_NE(id, 0u);
    rig.session->ShutDown();
    EXPECT_EQ(rig.session->getTimerId(), 0u);
    rig.session->ShutDown();
    // Both lines are counted exactly once, so the second call neither repeats the shutdown nor
    // passes silently.
    EXPECT_EQ(rig.logger->count(LOG_LEVEL_INFO, L"Entered DRVCOMM::ShutDown, starting ShutDown process"), 1u);
    EXPECT_EQ(rig.logger->count(LOG_LEVEL_INFO,
                                L"Entered DRVCOMM::ShutDown, but ShutDown previously started already"),
              1u);
    EXPECT_TRUE(rig.peer->closedWithin());
    // The reader has ended, so a live timer would find its heartbeat unanswered and report it.
    for (int i = 0; i < 3; ++i) {
        rig.clock.advance(10000);
        // The old id stands for a tick that was already on its way when the timer was stopped.
        rig.session->onTimer(id);
        // 0 equals what getTimerId() returns now, so comparing the ids alone would let this tick
        // through.
        rig.session->onTimer(0);
    }
    EXPECT_FALSE(rig.session->isReaderHeartbeatPending());
    EXPECT_FALSE(rig.logger->contains(L"comm channel is down"));
    // A shutdown is not an error.
    EXPECT_TRUE(rig.receiver->errorCodes().empty());
}

// A refused packet must not be kept: its token goes back to the pool, or the pool would run dry
// after a few refused sends.
TEST(SessionShutdown, AudioIsRefusedAfterShutdownAndItsTokenReleased) {
    SessionRig rig;
    // A pool of two makes the check exact: both packets are handed out once and both must be free
    // again.
    auto pool = std::make_shared<AudioPacketFactory<SYSAUDIO_AUDIO_ADPCM_DATA>>(2, rig.logger);
    rig.session->ShutDown();
    EXPECT_EQ(rig.session->sendEncodedAudio(pool->getPacketToken()), 1);
    EXPECT_EQ(rig.session->sendRawAudio(pool->getPacketToken()), 1);
    EXPECT_EQ(pool->getNumFreePackets(), 2u);
    EXPECT_EQ(rig.session->getQueuedAudioCount(), 0u);
    // The version check comes first: a 1.0 headset gets "not supported" even now.
    EXPECT_EQ(rig.session->queuePromptStatus(1), 2);
}

// A thread cannot join itself. Here the reader calls ShutDown() from inside a receiver call, so
// the join is left to the destructor, which runs on the test's thread.
TEST(SessionShutdown, FromTheReaderThreadInsideAReceiverCall) {
    SessionRig rig;
    std::atomic<bool> called{false};
    // A smart pointer's reset() clears the pointer before it deletes the object, so a hook reading
    // rig.session at that moment could find null.
    DRVCOMM* session = rig.session.get(); // the hook runs while the test destroys the session
    rig.receiver->onConfigHook = [&called, session] {
        session->ShutDown();
        called = true;
    };
    rig.peer->send(configAnswer(0x0100));
    ASSERT_TRUE(rig.receiver->waitFor([&] { return rig.receiver->configAnswers == 1; }));
    // The close is seen while the hook may still be running, so it does not yet prove that
    // ShutDown() has returned.
    EXPECT_TRUE(rig.peer->closedWithin());
    rig.session.reset(); // joins the reader that shut the session down
    // Read only after the reader has been joined; before that the hook might not have set it.
    EXPECT_TRUE(called);
    EXPECT_FALSE(rig.logger->contains(L"join timed out"));
    EXPECT_TRUE(rig.receiver->errorCodes().empty());
}

// The same rule for the other thread: the writer calls the data sender after an audio packet has
// gone out, and a shutdown from there must skip the join of the writer.
TEST(SessionShutdown, FromTheWriterThreadInsideADataSenderCall) {
    SessionRig rig;
    std::atomic<bool> called{false};
    DRVCOMM* session = rig.session.get();
    rig.encodedSender->onSendHook = [&called, session] {
        session->ShutDown();
        called = true;
    };
    auto pool = std::make_shared<AudioPacketFactory<SYSAUDIO_AUDIO_ADPCM_DATA>>(2, rig.logger);
    auto token = pool->getPacketToken();
    downcastToAdpcmPacket(token)->data.buffer.assign(8, 0);
    ASSERT_EQ(rig.session->sendEncodedAudio(std::move(token)), 0);
    EXPECT_TRUE(rig.peer->closedWithin());
    rig.session.reset();
    EXPECT_TRUE(called);
    EXPECT_TRUE(rig.logger->contains(L"Trying to kill DRVCOMMWriter from within writer, skipping join"));
    EXPECT_FALSE(rig.logger->contains(L"join timed out"));
}

// Supervision takes two ticks. The first marks a heartbeat as pending, which a running reader
// clears; a second tick that still finds it pending takes the link for dead and closes the
// channel.
TEST(SessionTimer, StalledReaderGetsItsChannelClosedAtTheSecondTick) {
    SessionRig rig;
    std::mutex gate;
    std::condition_variable opened;
    bool stalled = false, release = false;
    // The hook parks the reader inside a receiver call until `release` is set. `stalled` tells the
    // test that the reader has really arrived there.
    rig.receiver->onConfigHook = [&] {
        std::unique_lock<std::mutex> lock(gate);
        stalled = true;
        opened.notify_all();
        opened.wait(lock, [&] { return release; });
    };
    // A healthy reader answers every tick.
    rig.tick();
    rig.tick();
    EXPECT_TRUE(rig.channel->isOpen());

    rig.peer->send(configAnswer(0x0100));
    {
        std::unique_lock<std::mutex> lock(gate);
        // The ticks below mean nothing unless the reader is already stuck; a reader still on its
        // way would answer the first of them.
        ASSERT_TRUE(opened.wait_for(lock, 3s, [&] { return stalled; }));
    }
    const uint32_t id = rig.session->getTimerId();
    // A foreign id must leave no heartbeat pending, or the next real tick would count as the
    // second one and close the channel too early.
    rig.session->onTimer(id + 1); // not this session's timer
    EXPECT_FALSE(rig.session->isReaderHeartbeatPending());
    rig.clock.advance(10000);
    // From here the timer is driven directly, since a reader that is held cannot answer the tick.
    rig.session->onTimer(id);
    EXPECT_TRUE(rig.session->isReaderHeartbeatPending());
    EXPECT_TRUE(rig.channel->isOpen());
    rig.clock.advance(10000);
    rig.session->onTimer(id);
    EXPECT_TRUE(rig.logger->containsLine(
        L"WARN in DRVCOMM::onTimer, comm channel is down, closing it. last valid time: "));
    EXPECT_FALSE(rig.channel->isOpen());
    EXPECT_TRUE(rig.peer->closedWithin());
    {
        std::lock_guard<std::mutex> lock(gate);
        // Set under the lock the reader waits with, so the wake-up cannot fall between its check
        // and its wait.
        release = true;
    }
    opened.notify_all();
    // The reader, let go, finds the channel gone.
    ASSERT_TRUE(rig.receiver->waitFor([&] { return !rig.receiver->errors.empty(); }));
    // The timer only closed the channel. The single error comes from the reader once it runs
    // again.
    EXPECT_EQ(rig.receiver->errorCodes(), std::vector<int32_t>{DRVCOMM_ERROR_COMMUNICATION});
}

// With supervision off a stuck reader costs nothing, but the timer's other duty, the link status
// query at every fourth tick, goes on.
TEST(SessionTimer, DisabledSupervisionLeavesAStalledReaderAloneButKeepsQuerying) {
    SessionRig rig;
    rig.session->setLinkSupervisionDisabled(true);
    std::mutex gate;
    std::condition_variable opened;
    bool stalled = false, release = false;
    rig.receiver->onConfigHook = [&] {
        std::unique_lock<std::mutex> lock(gate);
        stalled = true;
        opened.notify_all();
        opened.wait(lock, [&] { return release; });
    };
    rig.peer->send(configAnswer(0x0200)); // the version is taken before the receiver stalls
    {
        std::unique_lock<std::mutex> lock(gate);
        ASSERT_TRUE(opened.wait_for(lock, 3s, [&] { return stalled; }));
    }
    // Takes the terminal version command, sent because of version 2.0, off the wire so that the
    // next packet can only come from the ticks.
    ASSERT_TRUE(rig.peer->until(0x20));
    // Four ticks are twice what would close the channel under supervision, and just enough for one
    // link status query.
    for (int i = 0; i < 4; ++i) {
        rig.clock.advance(10000);
        rig.session->onTimer(rig.session->getTimerId());
        EXPECT_FALSE(rig.session->isReaderHeartbeatPending());
    }
    auto query = rig.peer->next();
    ASSERT_TRUE(query);
    EXPECT_TRUE(query->isCommand(0x28));
    EXPECT_TRUE(rig.channel->isOpen());
    EXPECT_FALSE(rig.logger->contains(L"comm channel is down"));
    {
        std::lock_guard<std::mutex> lock(gate);
        // The reader must be let go before the test ends, because destroying the session joins it.
        release = true;
    }
    opened.notify_all();
}

// A command's age is looked at only at a tick and must exceed 10000 ms. Sent at 0, it has age
// 10000 at the first tick and is kept, then age 20000 at the second and fails.
TEST(SessionTimer, UnansweredQueryFailsBetweenTenAndTwentySeconds) {
    SessionRig rig;
    ASSERT_EQ(rig.session->queryStatus(), 0);
    auto answered = rig.peer->until(0x08);
    ASSERT_TRUE(answered);
    // Answering with the same sequence number takes the first query off the awaiting list. It
    // would otherwise be just as old as the second one and be reported too.
    rig.peer->send(statusAnswer(answered->back().sequence()));
    ASSERT_TRUE(rig.receiver->waitFor([&] { return rig.receiver->statusAnswers == 1; }));

    ASSERT_EQ(rig.session->queryConfig(), 0);
    // The clock may move only after the query has been written; otherwise its age would start at a
    // later tick.
    ASSERT_TRUE(rig.peer->until(0x00));
    rig.tick(10000); // age 10000: not yet over the time-out
    EXPECT_TRUE(rig.receiver->errorCodes().empty());
    EXPECT_FALSE(rig.session->isShutDown());
    // Clock and timer are moved by hand here because this tick ends the session.
    rig.clock.advance(10000);
    rig.session->onTimer(rig.session->getTimerId());
    ASSERT_TRUE(rig.receiver->waitFor([&] { return !rig.receiver->errors.empty(); }));
    EXPECT_EQ(rig.receiver->errorCodes(), std::vector<int32_t>{DRVCOMM_ERROR_COMMUNICATION});
    // Only the unanswered GETCFG is reported; the answered GETSTAT left the list.
    EXPECT_TRUE(
        rig.logger->containsLine(L"A command/query TIMEOUT expired. Command type: 0, Sequence number: "));
}

TEST(SessionTimer, LinkStatusGoesOutAtTheFourthTickThenEveryFourth) {
    // The second start makes the 32-bit tick wrap between the second and third ticks.
    for (const uint64_t start : {uint64_t{1000000}, uint64_t{0xFFFFFFFFu} - 25000}) {
        // With the second start the ticks fall 15000 and 5000 below the 32-bit limit, then wrap to
        // 4999 at the third. Differences of times must survive this.
        SCOPED_TRACE(start);
        SessionRig rig(RigOptions{.clockStart = start});
        rig.setVersion(0x0200);
        // The second cycle shows that the count of ticks starts again after a query.
        for (int cycle = 0; cycle < 2; ++cycle) {
            for (int i = 0; i < 3; ++i)
                rig.tick();
            // Nothing but the marker went out during the first three ticks.
            ASSERT_EQ(rig.session->queryBufferStatus(), 0);
            // The buffer status query serves as a marker: packets keep their order, so whatever
            // the three ticks caused lies before it and no waiting for silence is needed.
            auto before = rig.peer->until(0x0E);
            ASSERT_TRUE(before);
            for (const WirePacket& p : *before)
                EXPECT_FALSE(p.isCommand(0x28)) << "cycle " << cycle;
            rig.tick();
            auto next = rig.peer->next();
            ASSERT_TRUE(next);
            EXPECT_TRUE(next->isCommand(0x28)) << "cycle " << cycle << " code " << int(next->code());
        }
    }
}

TEST(SessionTimer, OldHeadsetNeverGetsLinkStatusQueries) {
    SessionRig rig;
    // 0x01FF is the highest version below 2.0, so it tests the limit itself.
    rig.setVersion(0x01FF);
    // One tick more than the four after which a newer headset would be asked.
    for (int i = 0; i < 5; ++i)
        rig.tick();
    EXPECT_EQ(rig.session->queryLinkStatus(), 2);
    ASSERT_EQ(rig.session->queryBufferStatus(), 0);
    auto sent = rig.peer->until(0x0E);
    ASSERT_TRUE(sent);
    for (const WirePacket& p : *sent)
        EXPECT_FALSE(p.isCommand(0x28));
}

// The session learns the version from the configuration answer and replies with its own version,
// but only from 2.0 on. The cases lie just below, at and above that limit.
TEST(SessionVersion, TerminalVersionGoesOnlyToHeadsetsFromTwoZero) {
    struct Case {
        uint16_t version;
        bool sendsVersion;
    };
    for (const Case c : {Case{0x01FF, false}, Case{0x0200, true}, Case{0x0204, true}}) {
        SessionRig rig;
        rig.peer->send(configAnswer(c.version));
        ASSERT_TRUE(rig.receiver->waitFor([&] { return rig.receiver->configAnswers == 1; }));
        EXPECT_EQ(rig.session->getHeadsetVersion(), c.version);
        // Again a marker: once it is on the wire, a version command caused by the answer must have
        // come before it.
        ASSERT_EQ(rig.session->queryBufferStatus(), 0);
        auto sent = rig.peer->until(0x0E);
        ASSERT_TRUE(sent);
        size_t versions = 0;
        for (const WirePacket& p : *sent)
            if (p.isCommand(0x20)) {
                ++versions;
                EXPECT_EQ(p.bytes.size(), 8u);
                // The value sent is the terminal's own 0x0202, whatever version the headset has
                // given.
                EXPECT_EQ(p.u16(6), 0x0202);
            }
        EXPECT_EQ(versions, c.sendsVersion ? 1u : 0u) << std::hex << c.version;
    }
}

TEST(SessionFlowControl, BufferStatusDrivesOutputStatusAndStoresTheLevel) {
    SessionRig rig;
    rig.peer->send(bufferStatus(DRVCOMM::STOP_SENDING_OUTPUT, 1200));
    rig.peer->send(bufferStatus(7, 900)); // illegal status: level kept, receiver not told
    rig.peer->send(bufferStatus(DRVCOMM::START_SENDING_OUTPUT, 300));
    // Packets are handled in order, so once the second legal report has arrived, the illegal one
    // between them has been dealt with too.
    ASSERT_TRUE(rig.receiver->waitFor([&] { return rig.receiver->outputStatus.size() == 2; }));
    {
        // The list is filled on the reader's thread, so it is read under the receiver's lock. A
        // stop is passed on as 0 and a start as 1, each with the level.
        std::lock_guard<std::mutex> lock(rig.receiver->mutex);
        EXPECT_EQ(rig.receiver->outputStatus[0], std::make_pair(0, 1200));
        EXPECT_EQ(rig.receiver->outputStatus[1], std::make_pair(1, 300));
    }
    EXPECT_TRUE(
        rig.logger->has(LOG_LEVEL_WARN, L"Illegal buffer status inside buffer status notification: 7"));
    EXPECT_EQ(rig.session->getHeadsetBufferLevel(), 300u);
}

// The test plays the writer and calls onAudioElementSent() itself, which makes the byte counts
// exact.
TEST(SessionFlowControl, WrittenAudioRaisesTheLevelSaturatingAndReachesItsSender) {
    SessionRig rig;
    auto pool = std::make_shared<AudioPacketFactory<SYSAUDIO_AUDIO_ADPCM_DATA>>(4, rig.logger);
    rig.session->onAudioElementSent(pool->getPacketToken(), 520, DRVCOMM_Library::AUDIO_ELEMENT_ADPCM);
    rig.session->onAudioElementSent(pool->getPacketToken(), 100, DRVCOMM_Library::AUDIO_ELEMENT_RAW);
    rig.session->onAudioElementSent(nullptr, 12, DRVCOMM_Library::AUDIO_ELEMENT_PROMPT_START);
    EXPECT_EQ(rig.encodedSender->sent, 1);
    EXPECT_EQ(rig.rawSender->sent, 1);
    // 520 + 100 + 12 = 632: prompt markers take room in the headset's buffer as well, though they
    // reach neither sender.
    EXPECT_EQ(rig.session->getHeadsetBufferLevel(), 632u);
    // Far past 16 bits, then pinned at the top instead of wrapping to a small number.
    for (int i = 0; i < 200; ++i)
        rig.session->onAudioElementSent(nullptr, 520, DRVCOMM_Library::AUDIO_ELEMENT_PROMPT_END);
    // 632 + 104000 = 104632, more than a 16-bit counter could hold.
    EXPECT_EQ(rig.session->getHeadsetBufferLevel(), 632u + 200u * 520u);
    // Added with wrap-around this would give 104616, which looks like a nearly empty buffer. The
    // level must stay at the maximum instead, also when more is added to it.
    rig.session->onAudioElementSent(nullptr, 0xFFFFFFF0u, DRVCOMM_Library::AUDIO_ELEMENT_PROMPT_END);
    rig.session->onAudioElementSent(nullptr, 0xFFFFFFF0u, DRVCOMM_Library::AUDIO_ELEMENT_PROMPT_END);
    EXPECT_EQ(rig.session->getHeadsetBufferLevel(), 0xFFFFFFFFu);
    EXPECT_EQ(pool->getNumFreePackets(), 4u); // the senders' tokens were released
}

// At each tick the level is compared with the one seen at the tick before. The same value twice,
// other than zero, means that the headset's reports have stopped, so the session asks for one.
TEST(SessionFlowControl, StuckBufferLevelForcesOneBufferStatusQuery) {
    SessionRig rig;
    // A zero level both now and at the last check is never stuck.
    rig.tick();
    rig.tick();
    EXPECT_FALSE(rig.logger->contains(L"Headset buffer stuck at "));

    rig.peer->send(bufferStatus(DRVCOMM::START_SENDING_OUTPUT, 500));
    ASSERT_TRUE(rig.receiver->waitFor([&] { return rig.receiver->outputStatus.size() == 1; }));
    rig.tick(); // 500 seen for the first time
    EXPECT_FALSE(rig.logger->contains(L"Headset buffer stuck at "));
    rig.tick();
    EXPECT_TRUE(rig.logger->has(
        LOG_LEVEL_INFO, L"Headset buffer stuck at 500 bytes for: 10000 ms. Forcing a buffer status update."));
    auto query = rig.peer->next();
    ASSERT_TRUE(query);
    // This is the fourth tick, but the version is never raised to 2.0 here, so no link status
    // query comes before the forced one.
    EXPECT_TRUE(query->isCommand(0x0E));
    EXPECT_EQ(query->bytes.size(), 6u);
    // A level that moves is not stuck.
    rig.peer->send(bufferStatus(DRVCOMM::START_SENDING_OUTPUT, 100));
    ASSERT_TRUE(rig.receiver->waitFor([&] { return rig.receiver->outputStatus.size() == 2; }));
    rig.tick();
    // The level went from 500 to 100 between the ticks, so the count stays at the one line from
    // before.
    EXPECT_EQ(rig.logger->count(L"Headset buffer stuck at "), 1u);
}

TEST(SessionOutput, PromptMarkersNeedTwoZeroOneAndKeepTheirPlaceAmongTheAudio) {
    {
        SessionRig rig;
        rig.setVersion(0x0200);
        // 2.0 is just below the version that knows prompt markers, so the call is refused with 2
        // instead of being queued.
        EXPECT_EQ(rig.session->queuePromptStatus(1), 2);
    }
    SessionRig rig;
    rig.setVersion(0x0201);
    auto pool = std::make_shared<AudioPacketFactory<SYSAUDIO_AUDIO_ADPCM_DATA>>(4, rig.logger);
    auto audio = [&](uint8_t fill) {
        auto token = pool->getPacketToken();
        downcastToAdpcmPacket(token)->data.buffer.assign(8, fill);
        return token;
    };
    // Without the hold the first packets could be gone before the count of four is taken.
    rig.session->suspendOutput(); // hold the audio until all of it is queued
    ASSERT_EQ(rig.session->sendEncodedAudio(audio(0x11)), 0);
    ASSERT_EQ(rig.session->queuePromptStatus(1), 0);
    ASSERT_EQ(rig.session->sendEncodedAudio(audio(0x22)), 0);
    ASSERT_EQ(rig.session->queuePromptStatus(0), 0);
    // Markers stand in the same queue as the audio, which is how they keep their place; two
    // packets and two markers make four.
    EXPECT_EQ(rig.session->getQueuedAudioCount(), 4u);
    rig.session->resumeOutput();
    std::vector<std::string> order;
    for (int i = 0; i < 4; ++i) {
        auto p = rig.peer->next();
        ASSERT_TRUE(p);
        // Class 3 is encoded audio, whose data starts at byte 4 right after the short header, so
        // the fill values 0x11 and 0x22 show up as 17 and 34. Prompt commands have the longer
        // header and their value at offset 6.
        if (p->packetClass() == 3)
            order.push_back("audio" + std::to_string(p->bytes[4]));
        else if (p->isCommand(0x2F))
            order.push_back("prompt" + std::to_string(p->u16(6)));
        else
            order.push_back("other");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"audio17", "prompt1", "audio34", "prompt0"}));
    // No wait is needed: the writer reports a packet before it goes on, and the last marker came
    // after the second one.
    EXPECT_EQ(rig.encodedSender->sent, 2);
}

TEST(SessionOutput, PurgeDropsQueuedAudio) {
    SessionRig rig;
    auto pool = std::make_shared<AudioPacketFactory<SYSAUDIO_AUDIO_RAW_DATA>>(3, rig.logger);
    // Held output keeps all three packets in the queue, so the purge has something to drop.
    // Commands are not held, so the purge command itself still goes out.
    rig.session->suspendOutput();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(rig.session->sendRawAudio(pool->getPacketToken()), 0);
    EXPECT_EQ(rig.session->getQueuedAudioCount(), 3u);
    EXPECT_EQ(rig.session->purgePendingOutput(), 0);
    EXPECT_EQ(rig.session->getQueuedAudioCount(), 0u);
    // Dropped packets must give back their tokens, just like packets that were sent.
    EXPECT_EQ(pool->getNumFreePackets(), 3u);
    auto purge = rig.peer->until(0x0F);
    ASSERT_TRUE(purge);
    EXPECT_EQ(purge->back().bytes.size(), 6u);
    rig.session->ShutDown();
    // After the shutdown a purge is refused and logged rather than queued for a writer that no
    // longer runs.
    EXPECT_EQ(rig.session->purgePendingOutput(), 1);
    EXPECT_TRUE(
        rig.logger->has(LOG_LEVEL_ERROR, L"Cannot purge pending output; connection is in error state."));
}

TEST(SessionDiagnostics, DebugDumpWritesSixteenBytesALineAndCutsALongRange) {
    SessionRig rig;
    // 17 bytes are one more than a line holds, so the dump has to break after the sixteenth.
    std::vector<uint8_t> bytes(17);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 0x11);
    // Drops the lines from the set-up so that the entries can be counted and indexed from 0.
    rig.logger->clear();
    rig.session->debugDumpBuffer(L"label", bytes.data(), bytes.data() + bytes.size());
    const auto debug = rig.logger->texts(DidaruzuDovodoro::LOG_LEVEL_DEBUG);
    ASSERT_EQ(debug.size(), 3u);
    EXPECT_EQ(debug[0], L"label");
    // rfind with position 0 tests for a prefix; the address that follows differs from run to run.
    EXPECT_EQ(debug[1].rfind(L"Entered DRVCOMM::debugDumpBuffer, first: 0x", 0), 0u);
    // The last byte is 16 * 0x11 = 0x110, cut to 0x10 by the cast.
    EXPECT_EQ(debug[2], L"00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF \n10 ");

    // At three characters a byte, 20000 bytes would need 60000 characters, far more than the 10000
    // allowed.
    std::vector<uint8_t> large(20000, 0xAB);
    rig.logger->clear();
    std::wstring asserted;
    DidaruzuDovodoro::OSIL::setDebugOutputSink([&](const std::wstring& text) { asserted += text; });
    rig.session->debugDumpBuffer(L"large", large.data(), large.data() + large.size());
    // The sink writes to a local string through a reference, so it must be removed before that
    // string goes out of scope.
    DidaruzuDovodoro::OSIL::setDebugOutputSink(nullptr);
    // The assertion is reported, but the call goes on and still logs a shortened dump.
    EXPECT_NE(asserted.find(L"OSIL_Assert((oneAfterLast-first) <= PRINT_BUF_SIZE): FILE: DRVCOMM"),
              std::wstring::npos);
    const auto dump = rig.logger->texts(DidaruzuDovodoro::LOG_LEVEL_DEBUG).back();
    // The limit covers the whole text, including the note about the bytes left out.
    EXPECT_LE(dump.size(), 10000u);
    EXPECT_NE(dump.find(L" more bytes not shown"), std::wstring::npos);
}
