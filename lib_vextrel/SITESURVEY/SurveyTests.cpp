// Site-survey measurements: the throughput test (numbered packets over TCP to an echo service,
// one in flight at a time, the rate spoken every two seconds of round trips) and the ping test
// (ICMP echo, the attempts an answer took spoken), with the menus that drive them.
#include "lib_vextrel/SITESURVEY/SURVEY.h"

#include "lib_vextrel/SITESURVEY/SurveyInternal.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "lib_vextrel/COMM/COMM.h"
#include "lib_vextrel/COMM/COMMPING.h"
#include "lib_vextrel/CONFIG/CONFIG.h"
#include "lib_vextrel/DIALOG/DialogHelpers.h"
#include "lib_vextrel/SYSSOCKET/SYSSOCKET.h"
#include "lib_vextrel/SYSTEM/FLDBUG.h"
#include "lib_vextrel/SYSTEM/SYSTHREAD.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using DidaruzuDovodoro::OSIL::narrow;

namespace {

using namespace std::chrono_literals;

// Runs each test on background threads that are steered through one atomic, currentSize: a
// positive value is the packet size to use next, -1 asks the test to end. In the throughput test a
// sender and a receiver hand a turn back and forth under transferLock, so one of them works on the
// socket while the other waits. The sender turns the totals into a spoken phrase and reconnects
// after an error. The ping test needs a single thread. Menu functions only change the selection or
// the atomic and wake sleepers; the ending thread itself leaves the menu and clears its running
// flag last, and its handle is collected by the next start or by waitTestsEnded.
constexpr int32_t THROUGHPUT_SIZES[] = {128, 256, 512, 1024, 4096, 16384, 65536};
constexpr int SIZE_COUNT = static_cast<int>(std::size(THROUGHPUT_SIZES));
// Index 4 selects 4096 in THROUGHPUT_SIZES. The ping menu hands the same index to the dialog's own
// size list.
constexpr int START_INDEX = 4;
constexpr size_t BUFFER_BYTES = 65536;
// Each packet begins with its size and its send tick, four bytes each; the byte pattern starts
// after them.
constexpr size_t HEADER_BYTES = 8;
constexpr uint32_t MEASURE_MS = 2000;
constexpr uint32_t CONNECT_POLLS = 30;
constexpr auto POLL_PAUSE = 100ms;
constexpr uint8_t PING_TTL = 32;
constexpr size_t PING_BUFFER = 2048;

// The text is built in a local array, so the pointer handed back has to be the one from keepText.
const char* sizeText(int32_t bytes) {
    char text[32];
    SURVEY_sizeText(text, bytes);
    return Survey::keepText(text);
}

// --- Interruptible pauses of the test threads --------------------------------------------------------

std::mutex g_pauseLock;
// Both tests sleep on this one condition. A wake meant for one also reaches the other, which
// checks its own stop predicate and goes on sleeping.
std::condition_variable g_pauseWake;

// Waits ms or until stop() says so; stop is read under the pause lock.
template <class Stop> void pauseUnless(uint32_t ms, Stop stop) {
    std::unique_lock<std::mutex> lock(g_pauseLock);
    g_pauseWake.wait_for(lock, std::chrono::milliseconds(ms), stop);
}

// The stop value is stored before this call. Taking the lock here means a pausing thread has
// either not yet tested its predicate, and will see the stop, or is already waiting and gets the
// notification; without the lock the wake could fall between the two.
void wakePauses() {
    std::lock_guard<std::mutex> lock(g_pauseLock);
    g_pauseWake.notify_all();
}

// --- Throughput ------------------------------------------------------------------------------------

enum class Turn { Send, Receive };

// State of the one throughput test. sizeLock guards the menu selection, transferLock the turn,
// socket, totals and buffers while the threads run, and threadLock the two handles. node belongs
// to the send thread.
struct Throughput {
    std::mutex sizeLock;
    int index = START_INDEX;
    // Size for the next measurement, or -1 for idle and for a requested stop. It is separate from
    // index, so browsing the menu does not disturb a running test until the size is applied.
    std::atomic<int32_t> currentSize{-1};

    std::mutex transferLock;
    std::condition_variable turnChanged;
    // Says who may use the socket and buffers. measure sets Receive after a complete send;
    // receiveThread sets Send once receiveStatus holds the outcome.
    Turn turn = Turn::Send;
    int32_t receiveStatus = SURVEY_SOCKET_OK;
    uint32_t accumulatedMs = 0;
    uint64_t accumulatedBytes = 0;
    int socket = -1;
    std::vector<uint8_t> sendBuffer;
    std::vector<uint8_t> receiveBuffer;

    std::mutex threadLock;
    SYSTEM_HANDLE sender = nullptr;
    SYSTEM_HANDLE receiver = nullptr;
    // Set before the thread is created and cleared by the thread near its end, so there is no gap
    // in which a started test looks idle. Menu code takes sending as the sign that a test is
    // running.
    std::atomic<bool> sending{false};
    std::atomic<bool> receiving{false};
    uint16_t node = PMS_INVALID_ID_NUM;
};

// The local static is built on first use, and the language makes that initialisation thread-safe.
Throughput& throughput() {
    static Throughput state;
    return state;
}

bool stopRequested() {
    return throughput().currentSize.load() == -1;
}

// Resetting to -1 makes a second call harmless and tells sendThread that it has to connect again.
void closeSocket(int& socket) {
    if (socket >= 0)
        ::close(socket);
    socket = -1;
}

// Bytes keep the host's order, which is enough because the echo brings them back to the machine
// that wrote them. memcpy avoids any alignment demand on the buffer.
void putU32(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, sizeof value);
}

uint32_t getU32(const uint8_t* at) {
    uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Turns a status into words that are spoken after the packet size. The first test is a numeric
// range, so a status constant placed between its two ends is also spoken as a connect failure.
std::string failurePhrase(int32_t status) {
    if (status >= SURVEY_SOCKET_NO_SOCKET && status <= SURVEY_SOCKET_NOT_CONNECTED)
        return "Connect Failure";
    if (status == SURVEY_SOCKET_ERROR || status == SURVEY_SOCKET_CLOSED)
        return "Socket reset";
    if (status == SURVEY_SOCKET_RECEIVE_TIMEOUT)
        return "Receive Timeout";
    if (status == SURVEY_SOCKET_TRANSMIT_TIMEOUT)
        return "Transmit Timeout";
    return "Socket Error, " + std::to_string(status) + ", ";
}

// Read once at the start of a run; a changed setting takes effect with the next start.
struct ThroughputSettings {
    std::string host;
    uint16_t port = 7;
    SURVEY_THRESHOLDS thresholds{};
};

ThroughputSettings readThroughputSettings() {
    ThroughputSettings settings;
    char host[257] = {};
    CONFIG_getStringParamA("SiteSurvey_Throughput_HostID", host, "", sizeof host);
    settings.host = host;
    in_addr dotted{};
    // SURVEY_connect accepts only dotted addresses, so a host name is resolved here and replaced
    // by its dotted form.
    if (!settings.host.empty() && ::inet_pton(AF_INET, host, &dotted) != 1) {
        sockaddr_in resolved{};
        char text[INET_ADDRSTRLEN] = {};
        settings.host = COMM_resolveHost(host, &resolved) == 0 &&
                                ::inet_ntop(AF_INET, &resolved.sin_addr, text, sizeof text)
                            ? text
                            : "";
    }
    int port = 7;
    CONFIG_getIntParam("SiteSurvey_Throughput_Port", &port, 7);
    settings.port = static_cast<uint16_t>(port);
    SURVEY_THRESHOLDS& t = settings.thresholds;
    // The chain stops at the first setting that cannot be read. The remaining thresholds then stay
    // zero and the set is not valid.
    const bool read = Survey::readSetting("SiteSurvey_Throughput_Great", t.great, 50) &&
                      Survey::readSetting("SiteSurvey_Throughput_Good", t.good, 35) &&
                      Survey::readSetting("SiteSurvey_Throughput_Fair", t.fair, 10);
    // Thresholds must be non-zero and strictly falling: 50, 35, 10 is valid, 35, 35, 10 is not.
    // Without a valid set the rate is spoken as a number instead of a rating.
    t.valid = read && t.great != 0 && t.good != 0 && t.fair != 0 && t.great > t.good && t.good > t.fair;
    return settings;
}

// The receive thread: each turn one echoed packet, checked and timed.
uint32_t receiveThread(void*) {
    Throughput& t = throughput();
    for (;;) {
        // The lock is kept during the socket reads below. measure is waiting on the condition at
        // that time and cannot touch the socket or the totals.
        std::unique_lock<std::mutex> lock(t.transferLock);
        t.turnChanged.wait(lock, [&] { return t.turn == Turn::Receive || stopRequested(); });
        // A pending Receive turn is served even when a stop was requested, because measure waits
        // for Turn::Send alone and needs this thread to hand the turn back.
        if (stopRequested() && t.turn != Turn::Receive)
            break;
        const int socket = t.socket;
        uint8_t* buffer = t.receiveBuffer.data();
        // The header comes first because its size field tells how many more bytes belong to this
        // packet.
        int32_t status = SURVEY_receive(socket, buffer, HEADER_BYTES, 4000);
        uint32_t size = status == SURVEY_SOCKET_OK ? getU32(buffer) : 0;
        // The lower bound keeps size - HEADER_BYTES from wrapping below zero, the upper bound
        // keeps the second read inside receiveBuffer.
        if (status == SURVEY_SOCKET_OK && (size < HEADER_BYTES || size > BUFFER_BYTES))
            status = SURVEY_SOCKET_ERROR; // a size field no packet of ours carries
        if (status == SURVEY_SOCKET_OK)
            status = SURVEY_receive(socket, buffer + HEADER_BYTES, size - HEADER_BYTES, 1000);
        if (status == SURVEY_SOCKET_OK) {
            // Unsigned arithmetic keeps the difference right when the tick counter wraps: sent at
            // 0xFFFFFFF0 and back at 0x10 gives 32 ms.
            t.accumulatedMs += DidaruzuDovodoro::OSIL::getTickCount() - getU32(buffer + 4);
            t.accumulatedBytes += size;
            // SURVEY_startThroughput filled the send buffer with i % 256, so byte 300 must come
            // back as 44. The header bytes were overwritten and are left out of the check.
            for (uint32_t i = HEADER_BYTES; i < size; ++i) {
                if (buffer[i] != static_cast<uint8_t>(i % 256)) {
                    // The lock is released while the prompt is spoken. The turn is still Receive,
                    // so measure keeps waiting. A corrupt packet is announced but still counts as
                    // transferred.
                    lock.unlock();
                    SURVEY_speakMenuPrompt("Data Corruption");
                    lock.lock();
                    break;
                }
            }
            // Clearing the packet keeps the next comparison from being met by bytes left over from
            // this one.
            std::memset(buffer, 0, size);
        }
        // The status is stored before the turn changes, both under the lock, so measure never
        // pairs a new turn with an old status.
        t.receiveStatus = status;
        t.turn = Turn::Send;
        t.turnChanged.notify_all();
    }
    // waitTestsEnded looks at this flag as well as at sending, since the two threads end at
    // different moments.
    t.receiving = false;
    return 0;
}

// One measurement over an open socket: packets until two seconds of round trips (or an error or
// a stop); the status of the first failure.
int32_t measure(Throughput& t, int32_t size, uint32_t& packets) {
    // The caller must not hold transferLock, as the mutex is not recursive.
    std::unique_lock<std::mutex> lock(t.transferLock);
    t.accumulatedMs = 0;
    t.accumulatedBytes = 0;
    packets = 0;
    for (;;) {
        uint8_t* buffer = t.sendBuffer.data();
        putU32(buffer, static_cast<uint32_t>(size));
        // The tick is taken just before the send, so the measured time covers sending, the echo
        // and receiving.
        putU32(buffer + 4, DidaruzuDovodoro::OSIL::getTickCount());
        const int32_t sent = SURVEY_send(t.socket, nullptr, buffer, static_cast<uint32_t>(size), 1000);
        // The turn is still Send here, so the receiver is not left waiting for an echo of a packet
        // that never went out completely.
        if (sent != SURVEY_SOCKET_OK)
            return sent;
        t.turn = Turn::Receive;
        t.turnChanged.notify_all();
        // Waiting releases transferLock, and only that lets receiveThread go to work.
        t.turnChanged.wait(lock, [&] { return t.turn == Turn::Send; });
        if (t.receiveStatus != SURVEY_SOCKET_OK)
            return t.receiveStatus;
        ++packets;
        // A stop also returns OK, so the caller must ask stopRequested itself before it speaks a
        // result. The time limit is checked between packets; a slow last packet can carry the
        // total well past 2000 ms.
        if (stopRequested() || t.accumulatedMs >= MEASURE_MS)
            return SURVEY_SOCKET_OK;
    }
}

uint32_t sendThread(void*) {
    Throughput& t = throughput();
    // The receiver was created suspended and starts to run only here.
    SYSTEM_resumeThread(t.receiver);
    if (PMS_connect("Survey_Throughput", 2, &t.node) != PMS_SUCCESS) {
        FLDBUG_printfA("SURVEY_THROUGHPUT:  Unable to Connect to PMS");
        // Raising the stop also gets the receiver out of its wait; otherwise it would stay there
        // with no sender left.
        SURVEY_stopThroughput();
    }
    const ThroughputSettings settings = readThroughputSettings();
    COMM_setHostReachableRetries(5);
    // Zero is not in THROUGHPUT_SIZES, so the first pass announces its packet size.
    int32_t lastSize = 0;
    bool first = true;
    while (t.node != PMS_INVALID_ID_NUM) {
        const int32_t size = t.currentSize.load();
        if (size == -1)
            break;
        std::string phrase;
        if (size != lastSize) {
            phrase = std::string("Packet size ") + sizeText(size) + " ";
            lastSize = size;
        }
        int32_t status = SURVEY_SOCKET_OK;
        if (t.socket < 0) {
            // Spoken only for a reconnect after a failure, not for the first connection of a run.
            if (!first)
                SURVEY_speakResult("Connecting", t.node);
            // Connecting can take seconds, so it works on a local descriptor without the lock.
            // Only the finished socket is published under transferLock, and that lock ends with
            // this block, before measure takes it again.
            int socket = -1;
            status = SURVEY_connect(&socket, settings.port, settings.host.c_str());
            std::lock_guard<std::mutex> lock(t.transferLock);
            t.socket = status == SURVEY_SOCKET_OK ? socket : -1;
        }
        first = false;
        uint32_t packets = 0;
        if (status == SURVEY_SOCKET_OK)
            status = measure(t, size, packets);
        // A measurement cut short by a stop is not spoken.
        if (stopRequested())
            break;
        if (status == SURVEY_SOCKET_OK) {
            uint64_t bytes;
            uint32_t ms;
            {
                std::lock_guard<std::mutex> lock(t.transferLock);
                bytes = t.accumulatedBytes;
                ms = t.accumulatedMs;
            }
            FLDBUG_printfA("Transferred {} packets totaling {} bytes over {} mSecs\n", packets, bytes, ms);
            // The factor 2000 gives twice the echoed bytes per second, as each packet crosses the
            // link out and back. For 100 packets of 4096 bytes in 2050 ms this is 409600 * 2000 /
            // 2050 = 399609, spoken as 390.2: 390 whole units of 1024 and a remainder of 249,
            // which makes 2 tenths.
            const uint64_t rate = ms > 0 ? bytes * 2000 / ms : 0;
            const auto kilobytes = static_cast<int32_t>(rate / 1024);
            const auto tenths = static_cast<int32_t>(((rate % 1024) * 10) / 1024);
            if (SURVEY_isStatisticEnabled(SURVEY_STAT_ALL & ~SURVEY_STAT_ACCESS_POINT))
                phrase += "Rate ";
            // The rating sees only the whole kilobytes; the tenths are dropped.
            if (settings.thresholds.valid)
                phrase += SURVEY_rating(&settings.thresholds, kilobytes);
            else
                phrase += std::to_string(kilobytes) + "." + std::to_string(tenths) + " kay";
        } else {
            phrase += failurePhrase(status);
            std::lock_guard<std::mutex> lock(t.transferLock);
            // Closing after any failure, timeouts included, also discards a late echo that could
            // otherwise be taken for the answer to the next packet. The next pass finds -1 and
            // connects again.
            closeSocket(t.socket);
        }
        SURVEY_speakResult(phrase.c_str(), t.node);
        pauseUnless(500, stopRequested);
    }
    SURVEY_speakMenuPrompt("Threw put Test Complete");
    if (t.node != PMS_INVALID_ID_NUM)
        PMS_disconnect(t.node);
    // Node and socket go back to their unset values before sending is cleared, because the next
    // run relies on finding them that way.
    t.node = PMS_INVALID_ID_NUM;
    {
        std::lock_guard<std::mutex> lock(t.transferLock);
        closeSocket(t.socket);
        t.turnChanged.notify_all();
    }
    // The thread leaves the test menu itself, which is why SURVEY_throughputBack does not pop it
    // during a run.
    SURVEY_speakMenuPrompt(SURVEY_popMenu());
    // Cleared after all other work. From here on a start call launches a new run instead of just
    // saving a size.
    t.sending = false;
    return 0;
}

// Waits for both threads and closes their handles; null handles are skipped, so repeated calls do
// no harm. It takes threadLock, so the caller must not hold it, and the threads should already be
// ending, or each wait can last ten seconds.
void releaseThroughputThreads(Throughput& t) {
    std::lock_guard<std::mutex> lock(t.threadLock);
    for (SYSTEM_HANDLE* handle : {&t.sender, &t.receiver}) {
        if (*handle) {
            SYSTEM_waitForSingleObject(*handle, 10000);
            SYSTEM_closeHandle(*handle);
            *handle = nullptr;
        }
    }
}

// --- Ping ------------------------------------------------------------------------------------------

struct Ping {
    std::atomic<int32_t> currentSize{-1};
    std::mutex threadLock;
    SYSTEM_HANDLE thread = nullptr;
    std::atomic<bool> running{false};
    std::mutex senderLock;
    // When set, this function is used in place of a real ICMP echo. A test copies it at its start,
    // so a change applies to the next test.
    Survey::EchoSender sender;
};

Ping& ping() {
    static Ping state;
    return state;
}

bool pingStopRequested() {
    return ping().currentSize.load() == -1;
}

uint32_t pingThread(void*) {
    Ping& p = ping();
    Survey::EchoSender sender;
    {
        std::lock_guard<std::mutex> lock(p.senderLock);
        sender = p.sender;
    }
    COMM_ECHO* echo = nullptr;
    if (!sender) {
        echo = COMM_openEcho();
        if (!echo) {
            SURVEY_speakMenuPrompt("Unable to Create ICMP file");
        } else {
            // The lambda keeps the raw echo handle, so the handle may be closed only after the
            // last call in the loop below.
            sender = [echo](uint32_t address, const void* payload, size_t size, uint32_t timeoutMs) {
                return COMM_sendEcho(echo, address, payload, size, PING_TTL, timeoutMs, nullptr);
            };
        }
    }
    uint16_t node = PMS_INVALID_ID_NUM;
    // With no sender the connection is not attempted, node stays invalid and the loop is skipped;
    // the closing steps after it still run.
    if (sender && PMS_connect("Survey_PingTest", 2, &node) != PMS_SUCCESS) {
        SURVEY_speakMenuPrompt("Unable to Connect to PMS");
        node = PMS_INVALID_ID_NUM;
    }
    // The sender reads size bytes from the start of this buffer, so a selectable ping size must
    // not exceed PING_BUFFER.
    std::vector<uint8_t> payload(PING_BUFFER);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<uint8_t>(i % 256);
    char host[257] = {};
    CONFIG_getStringParamA("SiteSurvey_Ping_HostID", host, "", sizeof host);
    sockaddr_in resolved{};
    // Zero marks a host that could not be resolved. Nothing is sent then, the attempts run out at
    // once and each round is spoken as a failure.
    const uint32_t address = COMM_resolveHost(host, &resolved) == 0 ? resolved.sin_addr.s_addr : 0;
    int timeout = 1000;
    CONFIG_getIntParam("SiteSurvey_Ping_Timeout", &timeout, 1000);
    // This is the total number of attempts, not the repeats after a first one: 5 means at most
    // five sends per round.
    int retries = 5;
    CONFIG_getIntParam("SiteSurvey_Ping_MaxRetry", &retries, 5);

    int32_t lastSize = 0;
    while (node != PMS_INVALID_ID_NUM) {
        const int32_t size = p.currentSize.load();
        if (size == -1)
            break;
        if (size != lastSize) {
            SURVEY_speakResult((std::string("Packet Size ") + sizeText(size)).c_str(), node);
            lastSize = size;
        }
        int attempts = 0;
        bool answered = false;
        // A stop is noticed between attempts. An echo already under way is not interrupted and can
        // last for the configured timeout.
        while (!answered && !pingStopRequested() && attempts < retries) {
            ++attempts;
            answered = address != 0 && sender(address, payload.data(), static_cast<size_t>(size),
                                              static_cast<uint32_t>(timeout));
        }
        if (pingStopRequested())
            break;
        // An answer to the third echo is spoken as "Ping Response 3 tries", one to the first as
        // "first try".
        const std::string phrase = !answered       ? "Ping Fail"
                                   : attempts == 1 ? "Ping Response first try"
                                                   : "Ping Response " + std::to_string(attempts) + " tries";
        SURVEY_speakResult(phrase.c_str(), node);
        pauseUnless(1000, pingStopRequested);
    }
    SURVEY_speakMenuPrompt("Ping test complete");
    COMM_closeEcho(echo);
    if (node != PMS_INVALID_ID_NUM)
        PMS_disconnect(node);
    SURVEY_speakMenuPrompt(SURVEY_popMenu());
    // Until this is cleared, SURVEY_startPing only saves a size and SURVEY_pingBack leaves popping
    // the menu to this thread.
    p.running = false;
    return 0;
}

// After the text come the next, previous, back and start handlers. SURVEY_pushMenu gets no count,
// so the row of nulls has to stay last.
constexpr SURVEY_MENU_ITEM THROUGHPUT_MENU[] = {
    {"", SURVEY_nextThroughputSize, SURVEY_previousThroughputSize, SURVEY_throughputBack,
     SURVEY_startThroughput},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
constexpr SURVEY_MENU_ITEM PING_MENU[] = {
    {"", SURVEY_nextPingSize, SURVEY_previousPingSize, SURVEY_pingBack, SURVEY_startPing},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
constexpr const char* THROUGHPUT_HELP =
    "Throughput Test Menu, Use the plus and minus buttons to select the packet size, Use the operator button "
    "to start the test or apply the size, Use the play pause button to return to the previous menu";
constexpr const char* PING_HELP =
    "Ping Test Menu, Use the plus and minus buttons to select the packet size, Use the operator button to "
    "start the test or apply the size, Use the play pause button to return to the previous menu";

// Takes sizeLock itself and must not be called with it held.
int32_t selectedThroughputSize() {
    Throughput& t = throughput();
    std::lock_guard<std::mutex> lock(t.sizeLock);
    return THROUGHPUT_SIZES[t.index];
}

} // namespace

namespace Survey {

bool throughputRunning() {
    return throughput().sending.load() || throughput().receiving.load();
}

bool pingRunning() {
    return ping().running.load();
}

// Waits for the tests but does not stop them; the stop has to be requested beforehand. timeoutMs
// bounds only the polling of the flags. On a timeout false is returned and the thread handles stay
// as they are.
bool waitTestsEnded(uint32_t timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (throughputRunning() || pingRunning()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    // The flags fall shortly before the threads really return, so the handles are still waited on
    // before they are closed.
    releaseThroughputThreads(throughput());
    std::lock_guard<std::mutex> lock(ping().threadLock);
    if (ping().thread) {
        SYSTEM_waitForSingleObject(ping().thread, 5000);
        SYSTEM_closeHandle(ping().thread);
        ping().thread = nullptr;
    }
    return true;
}

void setEchoSender(EchoSender sender) {
    std::lock_guard<std::mutex> lock(ping().senderLock);
    ping().sender = std::move(sender);
}

} // namespace Survey

extern "C" {

const char* SURVEY_startSiteSurvey(void) {
    {
        // The inner block releases sizeLock before SURVEY_startThroughput, which takes it again.
        // If a test is already running, that call merely switches it back to 4096 bytes.
        std::lock_guard<std::mutex> lock(throughput().sizeLock);
        throughput().index = START_INDEX;
    }
    SURVEY_startThroughput();
    SURVEY_startStatistics(SURVEY_STAT_ACCESS_POINT, SURVEY_MODE_SPOKEN);
    return Survey::enterSiteSurveyMenu();
}

const char* SURVEY_openThroughputMenu(void) {
    {
        std::lock_guard<std::mutex> lock(throughput().sizeLock);
        // Only the selection is reset; a running test keeps its size until the start button
        // applies the new one.
        throughput().index = START_INDEX;
    }
    return SURVEY_pushMenu(THROUGHPUT_MENU, THROUGHPUT_HELP);
}

const char* SURVEY_nextThroughputSize(void) {
    Throughput& t = throughput();
    std::lock_guard<std::mutex> lock(t.sizeLock);
    // Wraps at the end of the table: after 65536 comes 128.
    t.index = t.index + 1 >= SIZE_COUNT ? 0 : t.index + 1;
    return sizeText(THROUGHPUT_SIZES[t.index]);
}

const char* SURVEY_previousThroughputSize(void) {
    Throughput& t = throughput();
    std::lock_guard<std::mutex> lock(t.sizeLock);
    // Wraps the other way, from 128 to 65536.
    t.index = t.index <= 0 ? SIZE_COUNT - 1 : t.index - 1;
    return sizeText(THROUGHPUT_SIZES[t.index]);
}

const char* SURVEY_throughputBack(void) {
    // During a run the first press only requests the stop. sendThread pops the menu and speaks the
    // result, so popping here as well would leave two levels.
    if (throughput().sending.load()) {
        SURVEY_stopThroughput();
        return nullptr;
    }
    return SURVEY_popMenu();
}

const char* SURVEY_startThroughput(void) {
    Throughput& t = throughput();
    if (t.sending.load()) {
        // measure got its size as an argument, so the new one is used from the next measurement
        // on.
        t.currentSize = selectedThroughputSize();
        return "Packet Size Saved";
    }
    // Collects the threads of the previous run first, because the buffers and the turn below are
    // rewritten without transferLock. It also has to come before threadLock is taken here.
    releaseThroughputThreads(t);
    Survey::startSpeakNotifier();
    t.sendBuffer.assign(BUFFER_BYTES, 0);
    t.receiveBuffer.assign(BUFFER_BYTES, 0);
    for (size_t i = 0; i < BUFFER_BYTES; ++i)
        t.sendBuffer[i] = static_cast<uint8_t>(i % 256);
    t.turn = Turn::Send;
    t.receiveStatus = SURVEY_SOCKET_OK;
    // Must be set before the threads exist; they would read the -1 of the last stop and end at
    // once.
    t.currentSize = selectedThroughputSize();
    std::lock_guard<std::mutex> lock(t.threadLock);
    uint32_t id = 0;
    // Raised before creation, so that it cannot overwrite the false the thread stores when it
    // ends.
    t.receiving = true;
    t.receiver = SYSTEM_createThread(receiveThread, nullptr, SYSTEM_CREATE_SUSPENDED, &id,
                                     "Site Survey Throughput Receive", 1);
    if (!t.receiver) {
        t.receiving = false;
        t.currentSize = -1;
        FLDBUG_printfA("SURVEY_THROUGHPUT:  Failure Starting Rx Thread");
        return "Error Starting Threw put Test";
    }
    t.sending = true;
    t.sender = SYSTEM_createThread(sendThread, nullptr, 0, &id, "Site Survey Throughput Send", 1);
    if (!t.sender) {
        t.sending = false;
        t.currentSize = -1;
        // The receiver is still suspended. With the size already at -1 and the turn at Send, it
        // wakes, leaves its loop and clears receiving.
        SYSTEM_resumeThread(t.receiver);
        {
            std::lock_guard<std::mutex> transfer(t.transferLock);
            t.turnChanged.notify_all();
        }
        FLDBUG_printfA("SURVEY_THROUGHPUT:  Failure Starting Tx Thread");
        return "Error Starting Threw put Test";
    }
    return "Starting Throughput Test";
}

// Only requests the end and returns without joining the threads. The size is stored before both
// notifications so that woken threads see it. Taking transferLock can wait for a socket operation
// in progress.
void SURVEY_stopThroughput(void) {
    Throughput& t = throughput();
    t.currentSize = -1;
    {
        std::lock_guard<std::mutex> lock(t.transferLock);
        t.turnChanged.notify_all();
    }
    wakePauses();
}

const char* SURVEY_stopTests(void) {
    SURVEY_stopThroughput();
    // The ping test is not affected; SURVEY_stopPing ends that one.
    SURVEY_disableStatistics(SURVEY_STAT_ALL);
    return "Stopping Tests";
}

const char* SURVEY_openPingMenu(void) {
    Vextrel::Dialog::surveySetPacketSizeIndex(START_INDEX);
    return SURVEY_pushMenu(PING_MENU, PING_HELP);
}

const char* SURVEY_nextPingSize(void) {
    return Survey::keepText(narrow(Vextrel::Dialog::surveyNextPacketSize()));
}

const char* SURVEY_previousPingSize(void) {
    return Survey::keepText(narrow(Vextrel::Dialog::surveyPreviousPacketSize()));
}

const char* SURVEY_pingBack(void) {
    if (ping().running.load()) {
        SURVEY_stopPing();
        // pingThread pops the menu when it ends, so it is not popped here.
        return "Stopping Ping Test";
    }
    return SURVEY_popMenu();
}

const char* SURVEY_startPing(void) {
    Ping& p = ping();
    const auto size = static_cast<int32_t>(Vextrel::Dialog::surveyPacketSize());
    if (p.running.load()) {
        p.currentSize = size;
        return "Packet Size Saved";
    }
    std::lock_guard<std::mutex> lock(p.threadLock);
    if (p.thread) {
        // running may already be false while the old thread is still returning, so its handle is
        // waited on before it is replaced.
        SYSTEM_waitForSingleObject(p.thread, 5000);
        SYSTEM_closeHandle(p.thread);
        p.thread = nullptr;
    }
    Survey::startSpeakNotifier();
    // The size replaces the -1 of an earlier stop before the new thread can look at it.
    p.currentSize = size;
    p.running = true;
    uint32_t id = 0;
    p.thread = SYSTEM_createThread(pingThread, nullptr, 0, &id, "Site Survey Ping Test", 1);
    if (!p.thread) {
        p.running = false;
        p.currentSize = -1;
        return "Error Starting Ping Test";
    }
    return "Starting Ping Test";
}

void SURVEY_stopPing(void) {
    ping().currentSize = -1;
    // There is no second thread to notify, only a possible pause between two rounds.
    wakePauses();
}

// --- Socket helpers ----------------------------------------------------------------------------------

int32_t SURVEY_connect(int* socketOut, uint16_t port, const char* dottedHost) {
    if (socketOut)
        *socketOut = -1;
    // The socket is non-blocking, so connect returns at once and the polling loop below sets the
    // time limit.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return SURVEY_SOCKET_NO_SOCKET;
    // Lingering is switched off, so close returns without waiting for unsent data.
    const linger off{0, 0};
    if (::setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off) != 0) {
        ::close(fd);
        return SURVEY_SOCKET_OPTION_REFUSED;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (!dottedHost || ::inet_pton(AF_INET, dottedHost, &address.sin_addr) != 1) {
        ::close(fd);
        return SURVEY_SOCKET_BAD_ADDRESS;
    }
    if (!COMM_isAddressReachable(address.sin_addr.s_addr) ||
        (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
         errno != EINPROGRESS)) {
        ::close(fd);
        return SURVEY_SOCKET_UNREACHABLE;
    }
    // At 30 polls with 100 ms between them, an unanswered connect is given up after about three
    // seconds.
    for (uint32_t poll = 0; poll < CONNECT_POLLS; ++poll) {
        const int32_t ready = SOCKET_pollReady(fd, true);
        if (ready == 0) {
            // A socket also turns writable when the connect has failed; SO_ERROR tells the two
            // apart.
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
                ::close(fd);
                return SURVEY_SOCKET_UNREACHABLE;
            }
            // Without an output pointer the call only checks that a connection can be made, and
            // closes it again.
            if (socketOut)
                *socketOut = fd;
            else
                ::close(fd);
            return SURVEY_SOCKET_OK;
        }
        // The value 7 means not ready yet and leads to another poll; any other non-zero value ends
        // the attempt.
        if (ready != 7) {
            ::close(fd);
            return SURVEY_SOCKET_UNREACHABLE;
        }
        std::this_thread::sleep_for(POLL_PAUSE);
    }
    ::close(fd);
    return SURVEY_SOCKET_NOT_CONNECTED;
}

int32_t SURVEY_receive(int socket, void* buffer, uint32_t length, uint32_t timeoutMs) {
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t received = 0;
    // Counts polls without data since the last ready one, so the timeout limits silence and not
    // the whole transfer. With 4000 ms, 40 pauses are allowed and the 41st empty poll gives up.
    uint32_t idle = 0;
    // A stream may deliver a packet in pieces, so reading goes on until length is reached. A
    // length of zero returns OK without touching the socket, as for a packet of just eight bytes.
    while (received < length) {
        const int32_t ready = SOCKET_pollReady(socket, false);
        if (ready == 8)
            return SURVEY_SOCKET_ERROR;
        if (ready != 0) {
            if (++idle > timeoutMs / 100)
                return SURVEY_SOCKET_RECEIVE_TIMEOUT;
            std::this_thread::sleep_for(POLL_PAUSE);
            continue;
        }
        idle = 0;
        const ssize_t n = ::recv(socket, out + received, length - received, 0);
        // At least one byte was asked for, so zero means that the peer closed the connection.
        if (n == 0)
            return SURVEY_SOCKET_CLOSED;
        if (n < 0) {
            // On a non-blocking socket these mean try again, not failure.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return SURVEY_SOCKET_ERROR;
        }
        received += static_cast<uint32_t>(n);
    }
    return SURVEY_SOCKET_OK;
}

int32_t SURVEY_send(int socket, const struct sockaddr_in* destination, const void* buffer, uint32_t length,
                    uint32_t timeoutMs) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    uint32_t sent = 0;
    uint32_t idle = 0;
    while (sent < length) {
        const int32_t ready = SOCKET_pollReady(socket, true);
        if (ready == 8)
            return SURVEY_SOCKET_ERROR;
        if (ready != 0) {
            if (++idle > timeoutMs / 100)
                return SURVEY_SOCKET_TRANSMIT_TIMEOUT;
            std::this_thread::sleep_for(POLL_PAUSE);
            continue;
        }
        idle = 0;
        // A null destination sends on the connected socket, otherwise the data goes to the given
        // address. MSG_NOSIGNAL turns a write to a closed connection into an error return instead
        // of a SIGPIPE, which would end the process by default.
        const ssize_t n = destination
                              ? ::sendto(socket, in + sent, length - sent, MSG_NOSIGNAL,
                                         reinterpret_cast<const sockaddr*>(destination), sizeof *destination)
                              : ::send(socket, in + sent, length - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return SURVEY_SOCKET_ERROR;
        }
        // send may accept only part of the data; the loop continues with the rest.
        sent += static_cast<uint32_t>(n);
    }
    return SURVEY_SOCKET_OK;
}

int32_t SURVEY_openUdpSocket(int* socketOut, struct sockaddr_in* address, uint16_t port,
                             const char* dottedHost) {
    if (!socketOut || !address)
        return SURVEY_SOCKET_NO_SOCKET;
    *socketOut = -1;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return SURVEY_SOCKET_NO_SOCKET;
    std::memset(address, 0, sizeof *address);
    address->sin_family = AF_INET;
    address->sin_port = htons(port);
    if (!dottedHost || ::inet_pton(AF_INET, dottedHost, &address->sin_addr) != 1) {
        ::close(fd);
        return SURVEY_SOCKET_BAD_ADDRESS;
    }
    // The host is a local address here: the socket is bound to it, not connected. The caller keeps
    // the filled address structure.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(address), sizeof *address) != 0) {
        ::close(fd);
        return SURVEY_SOCKET_UNREACHABLE;
    }
    *socketOut = fd;
    return SURVEY_SOCKET_OK;
}

} // extern "C"
