// Logging and snapshot files: log lines, the request-bit switch, recent messages and the ring's
// snapshot files against a recording ring-buffer service.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Logging.h"

#include "DidaruzuDovodoro/Logging/LoggerControlServiceV1.h"
#include "LoadableModules/RingBufferModule/include/RingBufferServiceV2.h"
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"

#include <functional>
#include <list>
#include <new>

using bridgetest::BridgeTest;
using bridgetest::Mode;
using DidaruzuDovodoro::LOG_LEVEL_DEBUG;
using DidaruzuDovodoro::LOG_LEVEL_ERROR;
using DidaruzuDovodoro::LOG_LEVEL_INFO;
using DidaruzuDovodoro::LOG_LEVEL_WARN;

namespace {

// Serves messages and file names from plain lists and records the file calls. The failure mode is
// applied before a call is recorded, so a throwing mode leaves no trace in calls; failWrite throws
// after recording, so the attempt can still be checked.
class FakeRing : public RingBufferServiceV2 {
public:
    int readMessage(wchar_t* buffer, int length, uint32_t& position) override {
        bridgetest::throwFor(mode);
        // The read position is the process's; the fake walks its own list and moves it on.
        if (delivered >= messages.size())
            return 0;
        const std::wstring& message = messages[delivered++];
        ++position;
        // One place is kept for the terminator, and the returned count includes it. A message of 9
        // characters in a buffer of 5 gives min(9, 4) = 4 copied and 5 returned. The message has
        // already been marked as delivered, so its cut-off rest is not served later.
        const int count = std::min<int>(static_cast<int>(message.size()), length - 1);
        std::wmemcpy(buffer, message.data(), static_cast<std::size_t>(count));
        buffer[count] = L'\0';
        return count + 1;
    }
    int getNewMessages(std::list<std::wstring>&) override { return 0; }
    unsigned persistNewMessages(const std::wstring& prefix) override {
        bridgetest::throwFor(mode);
        calls.push_back(L"persist " + prefix);
        if (failWrite)
            throw std::runtime_error("disk full");
        return 1;
    }
    unsigned addFile(const std::wstring& sourcePath, const std::wstring& prefix) override {
        bridgetest::throwFor(mode);
        calls.push_back(L"add " + sourcePath + L" " + prefix);
        if (failWrite)
            throw std::runtime_error("no free number");
        return 1;
    }
    int listFiles(const std::wstring& prefix, std::list<std::wstring>& list) override {
        bridgetest::throwFor(mode);
        // The quotes make an empty prefix visible as "list ''". The prefix is recorded but does
        // not filter the files.
        calls.push_back(L"list '" + prefix + L"'");
        list.assign(files.begin(), files.end());
        return static_cast<int>(list.size());
    }
    bool removeFile(const std::wstring& path) override {
        bridgetest::throwFor(mode);
        calls.push_back(L"remove " + path);
        return removable;
    }

    Mode mode = Mode::Normal;
    std::vector<std::wstring> messages;
    std::size_t delivered = 0;
    std::vector<std::wstring> files;
    std::vector<std::wstring> calls;
    bool failWrite = false;
    bool removable = true;
};

// Keeps the levels in the order they were set, so a test sees both the switches made and the calls
// that caused none.
class FakeLoggerControl : public DidaruzuDovodoro::LoggerControlServiceV1 {
public:
    void setLoggingLevel(int level) override { levels.push_back(level); }
    void flushAllAppenders() override {}
    std::vector<int> levels;
};

class LoggingTest : public BridgeTest {
protected:
    void useRing(Mode mode) { install(mode, record->ringBufferService, ring); }
    std::shared_ptr<FakeRing> ring = std::make_shared<FakeRing>();
};

// Keeps a null pointer distinct from an empty string; building a std::wstring from null would be
// undefined behaviour.
std::wstring show(const wchar_t* text) {
    return text ? text : L"(null)";
}

} // namespace

TEST_F(LoggingTest, SnapshotFunctionsAgainstEachFailureMode) {
    struct Case {
        const wchar_t* function;
        std::function<std::wstring()> call;
        // Null means that the function stays silent without the service, as deleting does.
        const wchar_t* missingLine; // INFO line without the service
        const wchar_t* normal;
        const wchar_t* runtimeErrorLine = nullptr; // the function's own line for a std::runtime_error
    };
    const std::vector<Case> cases = {
        {L"QXLD_GenerateSnapshotFile", [] { return std::to_wstring(QXLD_GenerateSnapshotFile(L"snap")); },
         L"Unable to generate snapshot file, since no ring buffer service is available", L"1",
         L"Failure creating snapshot file 'snap'"},
        {L"QXLD_AddExternalSnapshotFile",
         [] { return std::to_wstring(QXLD_AddExternalSnapshotFile(L"/tmp/core", L"crash")); },
         L"Unable to add snapshot file, since no ring buffer service is available", L"1",
         L"Failure adding snapshot file 'crash'"},
        {L"QXLD_DeleteSnapshotFile",
         [] { return std::to_wstring(QXLD_DeleteSnapshotFile(L"/d/snap1.logfile")); }, nullptr, L"1"},
        {L"QXLD_RetrieveRecentLogMsgs",
         [] {
             wchar_t buffer[16] = L"untouched";
             // The buffer goes in as a pointer and is read when the last append runs, after the
             // call has filled it. For "one" the count is 3 characters plus the terminator, hence
             // "4:one"; on failure the initial "untouched" must survive.
             return std::to_wstring(QXLD_RetrieveRecentLogMsgs(buffer, 16)) + L":" + buffer;
         },
         L"Unable to retrieve log messages, since no ring buffer service is available", L"4:one"},
        {L"QXLD_GetSnapshotFileToSend", [] { return show(QXLD_GetSnapshotFileToSend()); },
         L"Unable to generate snapshot file list, since no ring buffer service is available",
         L"/d/snap1.logfile"},
    };
    // Normal has to come last. It leaves a path in this thread's buffer, and the NoRecord and
    // throwing rounds expect that buffer to be still empty.
    for (const Mode mode :
         {Mode::NoRecord, Mode::Missing, Mode::ThrowsStd, Mode::ThrowsOther, Mode::Normal}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << bridgetest::modeName(mode) << " " << DidaruzuDovodoro::OSIL::narrow(c.function));
            SetUp();
            // A new ring starts again at its first message. It has to be made and filled before
            // useRing, which installs whatever ring points to at that moment.
            ring = std::make_shared<FakeRing>();
            ring->messages = {L"one"};
            ring->files = {L"/d/snap1.logfile", L"/d/snap2.logfile"};
            useRing(mode);
            const std::wstring answer = c.call();
            // "0" is the false result of the functions that return a success flag; the two that
            // deliver text need their own expectation.
            std::wstring expected = L"0";
            if (mode == Mode::Normal)
                expected = c.normal;
            else if (c.function == std::wstring(L"QXLD_RetrieveRecentLogMsgs"))
                expected = L"0:untouched";
            else if (c.function == std::wstring(L"QXLD_GetSnapshotFileToSend"))
                // This thread's buffer, empty so far, without record or after an exception.
                expected = mode == Mode::Missing ? L"(null)" : L"";
            EXPECT_EQ(expected, answer);
            if (mode == Mode::Missing) {
                // The whole log is counted, so the missing service may cause one line at most, and
                // none for deleting.
                EXPECT_EQ(c.missingLine ? 1u : 0u, logger->size()) << logger->dump();
                if (c.missingLine) {
                    EXPECT_TRUE(logger->has(LOG_LEVEL_INFO, c.missingLine));
                }
            }
            // Functions with their own runtime error line must log that line as their single
            // error, in place of the general failure lines checked in the other branch.
            if (mode == Mode::ThrowsStd && c.runtimeErrorLine) {
                EXPECT_EQ((std::vector<std::wstring>{c.runtimeErrorLine}), logger->texts(LOG_LEVEL_ERROR));
            } else {
                expectFailureLines(mode, c.function);
            }
            logger->clear();
        }
    }
}

TEST_F(LoggingTest, LogMessageTrimsAndBounds) {
    record->ringBufferService = ring;
    // A length of 0 means the whole text. The text is cut to 511 characters first and trimmed
    // afterwards: in the last row, 510 x, two spaces and "yy" are cut to 510 x and one space, and
    // trimming then leaves 510 x. Trimming first would leave that space at the end. Blank or empty
    // text still writes one empty record.
    const struct {
        std::wstring text;
        unsigned length;
        std::wstring written;
    } cases[] = {
        {L"abc\t  ", 0, L"abc"},
        {L"abcdef", 3, L"abc"},
        {L"     ", 0, L""},
        {L"", 0, L""},
        {std::wstring(600, L'x'), 0, std::wstring(511, L'x')},
        {std::wstring(510, L'x') + L"  yy", 600, std::wstring(510, L'x')},
    };
    for (const auto& c : cases) {
        fieldDebug->clear();
        QXLD_LogMessage(c.text.c_str(), c.length);
        // Stops the test here when nothing was written, because the next lines index the first
        // record.
        ASSERT_EQ(1u, fieldDebug->size());
        EXPECT_EQ(LOG_LEVEL_INFO, fieldDebug->records()[0].level);
        EXPECT_EQ(c.written, fieldDebug->records()[0].text);
    }
    // Message text goes to the field debug logger alone; the module's own logger stays empty.
    EXPECT_EQ(0u, logger->size());
    fieldDebug->clear();
    fieldDebug->enabled = false;
    QXLD_LogMessage(L"off", 0);
    EXPECT_EQ(0u, fieldDebug->size());
}

TEST_F(LoggingTest, EncryptedPartNeverReachesTheLog) {
    QXLD_LogEncrypted(L"PIN is ", L"1234");
    EXPECT_EQ((std::vector<std::wstring>{std::wstring(L"PIN is ") + QXLD_REDACTION_MARKER}),
              fieldDebug->texts(LOG_LEVEL_INFO));
    EXPECT_FALSE(fieldDebug->contains(L"1234"));

    // A null text is reported as an error and writes nothing to the field log, whose count stays
    // at the one earlier record.
    QXLD_LogEncrypted(nullptr, L"1234");
    EXPECT_TRUE(logger->has(LOG_LEVEL_ERROR, L"QXLD_LogEncrypted error: Received NULL Parameter"));
    EXPECT_EQ(1u, fieldDebug->size());

    // With the field logger gone, a warning takes the place of the message, and the encrypted part
    // must not slip into that fallback either.
    record->fieldDebugLogger.reset();
    QXLD_LogEncrypted(L"PIN is ", L"1234");
    EXPECT_TRUE(
        logger->has(LOG_LEVEL_WARN, L"QXLD_LogEncrypted: Unable to send log message, logger unavailable"));
    EXPECT_FALSE(logger->contains(L"1234"));
}

TEST_F(LoggingTest, RequestBitsKeepLoggingOnWhileAnyIsSet) {
    auto control = std::make_shared<FakeLoggerControl>();
    record->loggerControlService = control;
    // The mask starts with bit 2 set.
    EXPECT_TRUE(QXLD_DisableLogging(2));
    EXPECT_TRUE(QXLD_EnableLogging(4));
    EXPECT_FALSE(QXLD_DisableLogging(2));
    EXPECT_TRUE(QXLD_DisableLogging(4));
    EXPECT_EQ((std::vector<int>{DidaruzuDovodoro::LOG_LEVEL_OFF, DidaruzuDovodoro::LOG_LEVEL_ALL,
                                DidaruzuDovodoro::LOG_LEVEL_OFF}),
              control->levels);
    // An empty request has no bit to set and is refused. The next one names a bit but fails
    // because the control service is gone.
    EXPECT_FALSE(QXLD_EnableLogging(0));
    record->loggerControlService.reset();
    EXPECT_FALSE(QXLD_EnableLogging(2));
    // Back to the state at start for later tests in this process.
    record->loggerControlService = control;
    EXPECT_TRUE(QXLD_EnableLogging(2));
}

TEST_F(LoggingTest, RecentMessagesWalkTheRingOneAtATime) {
    useRing(Mode::Normal);
    ring->messages = {L"123456789", L"ab"};
    wchar_t buffer[5];
    // Five includes the terminator after "1234". The next call moves on to "ab" and does not
    // return the rest of the first message, and once both are delivered the result is 0.
    EXPECT_EQ(5u, QXLD_RetrieveRecentLogMsgs(buffer, 5));
    EXPECT_STREQ(L"1234", buffer);
    wchar_t wide[16];
    EXPECT_EQ(3u, QXLD_RetrieveRecentLogMsgs(wide, 16));
    EXPECT_STREQ(L"ab", wide);
    EXPECT_EQ(0u, QXLD_RetrieveRecentLogMsgs(wide, 16));
}

TEST_F(LoggingTest, SnapshotFailuresAreReportedAsSuch) {
    useRing(Mode::Normal);
    // The fake raises its error in Normal mode, so the service is present and working up to the
    // write itself.
    ring->failWrite = true;
    EXPECT_FALSE(QXLD_GenerateSnapshotFile(L"snap"));
    EXPECT_FALSE(QXLD_AddExternalSnapshotFile(L"/tmp/core", L"crash"));
    EXPECT_EQ((std::vector<std::wstring>{L"Failure creating snapshot file 'snap'",
                                         L"Failure adding snapshot file 'crash'"}),
              logger->texts(LOG_LEVEL_ERROR));
    // Here the service refuses by returning false, without an exception, and that answer must
    // reach the caller.
    ring->removable = false;
    EXPECT_FALSE(QXLD_DeleteSnapshotFile(L"/d/gone.logfile"));
    // The failed writes are in the list too, since the fake records a call before it throws.
    EXPECT_EQ((std::vector<std::wstring>{L"persist snap", L"add /tmp/core crash", L"remove /d/gone.logfile"}),
              ring->calls);
}

TEST_F(LoggingTest, SnapshotToSendIsTheFirstListed) {
    useRing(Mode::Normal);
    // An empty list gives a null pointer, which callers have to tell apart from a path.
    EXPECT_EQ(nullptr, QXLD_GetSnapshotFileToSend());
    EXPECT_TRUE(logger->has(LOG_LEVEL_DEBUG, L"No Snapshot/Crash dump files to send"));
    ring->files = {L"/d/a1.logfile", L"/d/b1.logfile"};
    EXPECT_STREQ(L"/d/a1.logfile", QXLD_GetSnapshotFileToSend());
    EXPECT_TRUE(logger->has(LOG_LEVEL_DEBUG, L"Attempting to send Snap Shot file '/d/a1.logfile"));
    // The empty prefix asks the ring for its files without naming a kind. The front entry belongs
    // to the first query, made while the list was empty.
    EXPECT_EQ(L"list ''", ring->calls.front());
    // Without a record the function returns this thread's buffer as it stands, so the path from
    // the previous call is still there.
    releaseRecord();
    EXPECT_STREQ(L"/d/a1.logfile", QXLD_GetSnapshotFileToSend());
}
