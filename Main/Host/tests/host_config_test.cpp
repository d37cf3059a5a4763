// The host's log appender holders against the configuration manager, the splash window without
// a picture, and the socket-layer start.
#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/Logging/AsyncIDEFileAppender.h"
#include "DidaruzuDovodoro/Logging/AsyncRollingFileAppender.h"
#include "DidaruzuDovodoro/Logging/LoggingServicesImpl.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/PlatformDirectories.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/Host/PlatformIdeAppender.h"
#include "Main/Host/PlatformLogFileAppender.h"
#include "Main/Host/SplashWindow.h"
#include "Main/Host/StartupLog.h"
#include "Main/Host/tests/HostTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <stdexcept>
#include <vector>

using namespace DidaruzuDovodoro;

namespace {

// Records what the holders do to the appender registry.
class RecordingAppenderRegistry : public AppenderRegistryServiceV1 {
public:
    // The pointer serves for identity checks only and keeps nothing alive, so a test that compares
    // it must still hold the appender's shared_ptr.
    struct Call {
        char operation; // '+' added, '-' removed
        AppenderBase* appender;
    };
    void addAppender(std::shared_ptr<AppenderBase> appender) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back({'+', appender.get()});
    }
    void removeAppender(std::shared_ptr<AppenderBase> appender) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back({'-', appender.get()});
    }
    // Returns a copy made under the lock, so a test can index the result without holding the
    // mutex.
    std::vector<Call> calls() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::vector<Call> m_calls;
};

// Holds the name of each parameter the tests below set. The configuration manager outlives a
// single test, so a parameter missing here would carry its value into the next one.
const wchar_t* const HOST_PARAMETERS[] = {
    L"LoggingMaxFileSize",  L"LoggingMaxBackupFiles", L"LoggingThreshold",    L"LoggingLocation",
    L"TonewrightIpAddress", L"TonewrightPort",        L"TonewrightThreshold", L"TonewrightAllowRemote",
};

void setParameter(const wchar_t* name, const std::wstring& value) {
    const int32_t result = getConfigMgr()->setParamValue(CONFIG_SOURCE_CONFIG_TEMP, name, value.c_str());
    // A first write of a name gives PARAM_ADDED and a later one PARAM_UPDATED, as when a test
    // changes the port midway. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(result == PARAM_ADDED || result == PARAM_UPDATED) << result;
}

class HostConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const wchar_t* name : HOST_PARAMETERS)
            getConfigMgr()->deleteParamFromAllSources(name);
        // A new registry per test, so the recorded calls start empty and can be counted exactly.
        m_registry = std::make_shared<RecordingAppenderRegistry>();
    }
    std::shared_ptr<RecordingAppenderRegistry> m_registry;
};

// A log viewer on a free loopback port.
class Viewer {
public:
    // The port is left at zero, which lets the kernel pick a free one. Two viewers can therefore
    // listen at once, and tests do not collide on a fixed port.
    Viewer() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // ADD_FAILURE is used because the ASSERT macros return from the function, which a
        // constructor does not allow.
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 4) != 0)
            ADD_FAILURE() << "listener: " << errno;
        // Reads back the port the kernel chose; it comes in network byte order and is turned round
        // for port().
        socklen_t length = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
    }
    ~Viewer() {
        if (m_connection >= 0)
            ::close(m_connection);
        ::close(m_fd);
    }
    uint16_t port() const { return m_port; }
    // Everything received until the text holds the fragment or the time is up.
    std::string receiveUntil(const std::string& fragment, int timeoutMs = 5000) {
        // The text is kept from call to call, so a fragment that has already arrived returns at
        // once. Searching the whole text also finds a fragment that was split over two reads.
        while (m_received.find(fragment) == std::string::npos) {
            // Until a client has connected, the wait is on the listening socket; afterwards it is
            // on that one connection. Later connections are not accepted.
            const int fd = m_connection >= 0 ? m_connection : m_fd;
            pollfd p{fd, POLLIN, 0};
            // The time limit holds for each wait, not for the whole call: every chunk that arrives
            // without the fragment starts it again.
            if (::poll(&p, 1, timeoutMs) != 1)
                break;
            if (m_connection < 0) {
                m_connection = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                continue;
            }
            char buffer[4096];
            const ssize_t got = ::recv(m_connection, buffer, sizeof buffer, 0);
            // Zero means the sender closed the connection, a negative value an error. Both end the
            // wait, and the caller gets what has come so far.
            if (got <= 0)
                break;
            m_received.append(buffer, static_cast<size_t>(got));
        }
        return m_received;
    }

private:
    int m_fd = -1;
    int m_connection = -1;
    uint16_t m_port = 0;
    std::string m_received;
};

} // namespace

// With every parameter deleted, the holders still report usable defaults, but the threshold is
// OFF, so refresh() neither makes an appender nor calls the registry.
TEST_F(HostConfigTest, NothingConfiguredMeansNoLogFileAndNoStream) {
    PlatformLogFileAppender file(m_registry);
    PlatformIdeAppender stream(m_registry);
    file.refresh();
    stream.refresh();
    EXPECT_EQ(file.getAppender(), nullptr);
    EXPECT_EQ(stream.getAppender(), nullptr);
    EXPECT_TRUE(m_registry->calls().empty());
    EXPECT_EQ(file.getMaxFileSize(), 524200u);
    EXPECT_EQ(file.getMaxBackupFiles(), 2u);
    EXPECT_EQ(file.getThreshold(), L"OFF");
    EXPECT_EQ(file.getLocation(), OSIL::getLogDirectory());
    EXPECT_EQ(stream.getAddress(), L"127.0.0.1");
    EXPECT_EQ(stream.getPort(), 15390u);
    EXPECT_FALSE(hosttest::fileExists(OSIL::narrow(OSIL::getLogDirectory()) + "BrontheimVoice.log"));
}

TEST_F(HostConfigTest, ThresholdNamesAreNormalised) {
    struct Case {
        const wchar_t* configured;
        const wchar_t* threshold;
    };
    // Names are matched with their case: "DEBUG" stays, while "debug", an empty value and an
    // unknown name all become OFF.
    const Case cases[] = {
        {L"DEBUG", L"DEBUG"}, {L"debug", L"OFF"}, {L"", L"OFF"}, {L"NOISY", L"OFF"}, {L"PERF", L"PERF"}};
    for (const Case& c : cases) {
        setParameter(L"LoggingThreshold", c.configured);
        setParameter(L"TonewrightThreshold", c.configured);
        PlatformLogFileAppender file(m_registry);
        PlatformIdeAppender stream(m_registry);
        file.refresh();
        stream.refresh();
        EXPECT_EQ(file.getThreshold(), c.threshold) << OSIL::narrow(c.configured);
        EXPECT_EQ(stream.getThreshold(), c.threshold) << OSIL::narrow(c.configured);
        // OFF is shown by the lack of an appender, not by an appender that filters everything.
        EXPECT_EQ(file.getAppender() != nullptr, std::wstring(c.threshold) != L"OFF");
        EXPECT_EQ(stream.getAppender() != nullptr, std::wstring(c.threshold) != L"OFF");
    }
}

TEST_F(HostConfigTest, DebugThresholdWritesTheLogFileInTheLogFolder) {
    // The real logging services are used here instead of the recording registry, so that a line
    // travels from the logger through the appender into the file.
    auto logging = std::make_shared<LoggingServicesImpl>();
    setParameter(L"LoggingThreshold", L"DEBUG");
    PlatformLogFileAppender file(logging);
    file.refresh();
    ASSERT_NE(file.getAppender(), nullptr);
    EXPECT_EQ(file.getAppender()->getThreshold(), LOG_LEVEL_DEBUG);
    EXPECT_EQ(file.getMaxFileSize(), 524200u);
    EXPECT_EQ(file.getMaxBackupFiles(), 2u);

    logging->getLogger(L"HOSTTEST")->debug(L"a line for the file");
    // The appender writes asynchronously; without the flush the file could be read before the line
    // is in it.
    logging->flushAllAppenders();
    const std::string path = OSIL::narrow(OSIL::getLogDirectory()) + "BrontheimVoice.log";
    EXPECT_NE(hosttest::readFile(path).find("HOSTTEST - a line for the file"), std::string::npos);

    file.stop();
    EXPECT_EQ(file.getAppender(), nullptr);
    logging->getLogger(L"HOSTTEST")->debug(L"after stop");
    EXPECT_EQ(hosttest::readFile(path).find("after stop"), std::string::npos);
}

TEST_F(HostConfigTest, LocationGetsASeparatorAndIsCreated) {
    const std::string parent = hosttest::makeFolder("locations");
    setParameter(L"LoggingThreshold", L"INFO");
    // The folder is given without a closing separator, and "Logs" above it is not made by the test
    // either, so refresh() has to create both levels.
    setParameter(L"LoggingLocation", OSIL::widen(parent + "Logs/deeper"));
    setParameter(L"LoggingMaxFileSize", L"4096");
    setParameter(L"LoggingMaxBackupFiles", L"5");
    PlatformLogFileAppender file(m_registry);
    file.refresh();
    EXPECT_EQ(file.getLocation(), OSIL::widen(parent + "Logs/deeper/"));
    EXPECT_EQ(file.getMaxFileSize(), 4096u);
    EXPECT_EQ(file.getMaxBackupFiles(), 5u);
    ASSERT_NE(file.getAppender(), nullptr);
    // The file is there as soon as the appender is made: the recording registry passes on no
    // events, so no line has been logged.
    EXPECT_TRUE(hosttest::fileExists(parent + "Logs/deeper/BrontheimVoice.log"));
}

TEST_F(HostConfigTest, UnchangedSettingsKeepTheAppenderAndChangesReplaceIt) {
    setParameter(L"LoggingThreshold", L"INFO");
    PlatformLogFileAppender file(m_registry);
    file.refresh();
    // Holding the first appender keeps its address in use, so the replacement cannot be given the
    // same one and the pointer comparisons below mean something.
    const auto first = file.getAppender();
    ASSERT_NE(first, nullptr);
    file.refresh();
    EXPECT_EQ(file.getAppender(), first);
    ASSERT_EQ(m_registry->calls().size(), 1u);

    // The default is 2, so 3 is a real change; setting 2 would leave the effective settings as
    // they were.
    setParameter(L"LoggingMaxBackupFiles", L"3");
    file.refresh();
    const auto second = file.getAppender();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // The sequence is: first added, first removed, second added. The old appender leaves the
    // registry before the new one enters, so the two are not registered together.
    const auto calls = m_registry->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].operation, '-');
    EXPECT_EQ(calls[1].appender, first.get());
    EXPECT_EQ(calls[2].operation, '+');
    EXPECT_EQ(calls[2].appender, second.get());

    setParameter(L"LoggingThreshold", L"OFF");
    file.refresh();
    EXPECT_EQ(file.getAppender(), nullptr);
    // Switching to OFF ends with a removal and no new appender after it.
    EXPECT_EQ(m_registry->calls().back().operation, '-');
}

TEST_F(HostConfigTest, NewPortReplacesTheStreamSoEachLineArrivesOnce) {
    auto logging = std::make_shared<LoggingServicesImpl>();
    Viewer oldViewer;
    Viewer newViewer;
    setParameter(L"TonewrightThreshold", L"INFO");
    setParameter(L"TonewrightPort", std::to_wstring(oldViewer.port()));
    PlatformIdeAppender stream(logging);
    stream.refresh();
    ASSERT_NE(stream.getAppender(), nullptr);
    EXPECT_EQ(stream.getPort(), oldViewer.port());
    // The logger is fetched once, before the port changes, and must reach the new stream without
    // being fetched again.
    const auto logger = logging->getLogger(L"HOSTTEST");
    logger->info(L"to the old viewer");
    EXPECT_NE(oldViewer.receiveUntil("to the old viewer").find("to the old viewer"), std::string::npos);

    setParameter(L"TonewrightPort", std::to_wstring(newViewer.port()));
    stream.refresh();
    EXPECT_EQ(stream.getPort(), newViewer.port());
    logger->info(L"to the new viewer");
    // This wait comes before the check on the old viewer: once the line has arrived here, a
    // duplicate to the old port would have been sent as well.
    EXPECT_NE(newViewer.receiveUntil("to the new viewer").find("to the new viewer"), std::string::npos);
    // Absence can only be shown by waiting, so the limit is cut to 200 ms to keep the test quick.
    EXPECT_EQ(oldViewer.receiveUntil("to the new viewer", 200).find("to the new viewer"), std::string::npos);
    stream.stop();
}

// 0.0.0.0 is no loopback address, yet a connection to it reaches this machine's viewer.
TEST_F(HostConfigTest, StreamReachesOtherAddressesOnlyWhenAllowed) {
    auto logging = std::make_shared<LoggingServicesImpl>();
    Viewer viewer;
    setParameter(L"TonewrightThreshold", L"WARN");
    setParameter(L"TonewrightIpAddress", L"0.0.0.0");
    setParameter(L"TonewrightPort", std::to_wstring(viewer.port()));
    PlatformIdeAppender stream(logging);
    stream.refresh();
    // A disallowed address does not stop refresh() from making the appender; the refusal shows
    // only when a line is to be sent.
    ASSERT_NE(stream.getAppender(), nullptr);
    EXPECT_FALSE(stream.getAppender()->getAllowRemoteHost());
    EXPECT_EQ(stream.getAppender()->getAddress(), L"0.0.0.0");
    const auto logger = logging->getLogger(L"HOSTTEST");
    logger->warn(L"refused line");
    EXPECT_EQ(viewer.receiveUntil("refused line", 200), "");

    setParameter(L"TonewrightAllowRemote", L"1");
    // The changed permission alone, with the same address and port, must take effect at the next
    // refresh().
    stream.refresh();
    ASSERT_NE(stream.getAppender(), nullptr);
    EXPECT_TRUE(stream.getAppender()->getAllowRemoteHost());
    logger->warn(L"allowed line");
    const std::string received = viewer.receiveUntil("allowed line");
    EXPECT_NE(received.find("allowed line"), std::string::npos);
    // The line refused earlier was dropped, not queued: it does not turn up once sending is
    // allowed.
    EXPECT_EQ(received.find("refused line"), std::string::npos);
    stream.stop();
}

// Keeps what reaches it: level and text.
class CollectingAppender : public AppenderBase {
public:
    // close() does nothing here, so the flag is set before the base class's destructor runs.
    ~CollectingAppender() override { m_bClosed = true; }
    // The threshold is applied here and not in append(), so a caller that goes straight to
    // append() bypasses it.
    void doAppend(const LoggingEvent& event) override {
        if (event.getLevel() >= getThreshold())
            append(event);
    }
    void append(const LoggingEvent& event) override {
        lines.emplace_back(event.getLevel(), event.getMessage());
    }
    void flush() override {}
    void close() override {}
    std::vector<std::pair<int, std::wstring>> lines;
};

// The event and its text are gone when this returns, so the log must have its own copy of whatever
// it hands over later.
void logTo(StartupLog& log, int level, const std::wstring& text) {
    const LoggingEvent event(1, 2, level, text.c_str(), L"STARTUP");
    log.doAppend(event);
}

TEST(StartupLog, KeepsTheFirstLinesInOrderAndReportsTheRest) {
    StartupLog log;
    const size_t total = StartupLog::MAX_LINES + 500;
    for (size_t i = 0; i < total; ++i)
        logTo(log, i == 3 ? LOG_LEVEL_FATAL : LOG_LEVEL_DEBUG, L"line " + std::to_wstring(i));

    CollectingAppender all;
    log.handOver(all);
    // One more than the limit: the kept lines, then a single WARN line that reports the loss.
    ASSERT_EQ(all.lines.size(), StartupLog::MAX_LINES + 1);
    for (size_t i = 0; i < StartupLog::MAX_LINES; ++i)
        ASSERT_EQ(all.lines[i].second, L"line " + std::to_wstring(i));
    // The log received MAX_LINES + 500 lines, hence 500 dropped. The 2000 is written out in the
    // expected text, so a change of MAX_LINES needs a change here too.
    EXPECT_EQ(all.lines.back(),
              std::make_pair(int(LOG_LEVEL_WARN), std::wstring(L"500 start-up log lines were "
                                                               L"dropped; the first 2000 were kept")));

    // Handed over: nothing more is kept but FATAL texts, and nothing is handed over twice.
    logTo(log, LOG_LEVEL_INFO, L"after");
    logTo(log, LOG_LEVEL_FATAL, L"missing file /x");
    CollectingAppender again;
    log.handOver(again);
    EXPECT_TRUE(again.lines.empty());
    // FATAL texts are held apart from the lines: the one from before the handover is still listed,
    // followed by the one logged after it.
    EXPECT_EQ(log.fatalTexts(), (std::vector<std::wstring>{L"line 3", L"missing file /x"}));
    log.close();
}

TEST(StartupLog, TheReceiversThresholdApplies) {
    StartupLog log;
    logTo(log, LOG_LEVEL_DEBUG, L"debug");
    logTo(log, LOG_LEVEL_ERROR, L"error");
    logTo(log, LOG_LEVEL_INFO, L"info");
    CollectingAppender receiver;
    receiver.setThreshold(LOG_LEVEL_INFO);
    log.handOver(receiver);
    // DEBUG lies below the receiver's INFO and is left out. ERROR comes before INFO because it was
    // logged first; lines are not sorted by level.
    EXPECT_EQ(receiver.lines, (std::vector<std::pair<int, std::wstring>>{{LOG_LEVEL_ERROR, L"error"},
                                                                         {LOG_LEVEL_INFO, L"info"}}));
    log.close();
}

TEST(SplashWindow, WithoutAPictureNothingIsShownAndProgressGoesToTheLog) {
    auto logging = std::make_shared<LoggingServicesImpl>();
    // Takes every event whatever its level, so the check at the end sees all that the splash code
    // logs.
    struct Lines : AppenderBase {
        std::vector<std::wstring> messages;
        void doAppend(const LoggingEvent& event) override { append(event); }
        void append(const LoggingEvent& event) override { messages.push_back(event.getMessage()); }
        void flush() override {}
        void close() override { m_bClosed = true; }
    };
    auto lines = std::make_shared<Lines>();
    logging->addAppender(lines);

    // False means that no window was shown; the result is the same with and without the
    // full-screen flag.
    EXPECT_FALSE(showSplash(SPLASH_PROGRESS_BAR | SPLASH_FULL_SCREEN));
    EXPECT_FALSE(showSplash(SPLASH_PROGRESS_BAR));
    setProgress(3, 10); // no logger: nothing
    setSplashProgressLogger(logging->getLogger(L"SPLASHTEST"));
    setProgress(4, 10);
    // Null ends the logging of progress, so the next call leaves no line, and later tests in this
    // process do not log through this test's logger.
    setSplashProgressLogger(nullptr);
    setProgress(5, 10);
    hideSplash();
    // Hiding must be harmless when nothing is shown, and also when repeated.
    hideSplash();

    // Removed before it is closed, so that the logging services do not pass events to a closed
    // appender.
    logging->removeAppender(lines);
    lines->close();
    // Of the three progress calls only 4 of 10 fell between setting and clearing the logger.
    EXPECT_EQ(lines->messages, std::vector<std::wstring>{L"Progress 4 of 10"});
}
