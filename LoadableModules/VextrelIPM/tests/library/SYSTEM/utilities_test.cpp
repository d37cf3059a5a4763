// The profiler table's records, the recognizer log queue and its delivering thread, Bluetooth
// addresses, the typed service lookup and the module name of an address.
#include "lib_vextrel/SYSTEM/BluetoothAddress.h"
#include "lib_vextrel/SYSTEM/Lookups.h"
#include "lib_vextrel/SYSTEM/PROFILER.h"
#include "lib_vextrel/SYSTEM/RecogLog.h"

#include "DidaruzuDovodoro/ServiceDirectory/Service.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "testing/support/TestThread.h"

#include <fmt/format.h>
#include <fmt/xchar.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace OSIL = DidaruzuDovodoro::OSIL;

namespace {

constexpr uint32_t BOUND_MS = 5000;

uint32_t waitForEvent(void* event) {
    return SYSTEM_waitForSingleObject(static_cast<SYSTEM_HANDLE>(event), BOUND_MS);
}

TEST(SysProfiler, OneRecordPerThreadAndTheTableGrowsByFive) {
    ASSERT_EQ(PROFILER_OK, PROFILER_init());
    SYSTEM_HANDLE release = SYSTEM_createEvent(true, false, nullptr);
    std::vector<SYSTEM_HANDLE> threads;
    std::vector<uint32_t> ids;
    for (int i = 0; i < 16; ++i) {
        uint32_t id = 0;
        threads.push_back(SYSTEM_createThread(waitForEvent, release, 0, &id, "Worker", 1));
        ids.push_back(id);
    }
    const uint32_t used = Vextrel::Profiler::sysProfilerUsed();
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(PROFILER_OK, PROFILER_registerThreadId(ids[i], threads[i], "Worker"));
    EXPECT_EQ(used + 15, Vextrel::Profiler::sysProfilerUsed());
    // The same id again: still one record.
    EXPECT_EQ(PROFILER_OK, PROFILER_registerThreadId(ids[0], threads[0], "Renamed"));
    EXPECT_EQ(used + 15, Vextrel::Profiler::sysProfilerUsed());
    EXPECT_EQ(15u, Vextrel::Profiler::sysProfilerAllocated());
    EXPECT_EQ(PROFILER_OK, PROFILER_registerThreadId(ids[15], threads[15], "Sixteenth"));
    EXPECT_EQ(20u, Vextrel::Profiler::sysProfilerAllocated());
    SYSTEM_setEvent(release);
    // The threads use the event's handle until they end.
    for (SYSTEM_HANDLE thread : threads)
        ASSERT_EQ(SYSTEM_WAIT_OBJECT_0, SYSTEM_waitForSingleObject(thread, BOUND_MS));
    // The handle of an unregistered thread goes with its record.
    EXPECT_EQ(1u, PROFILER_unregisterThreadId(12345));
    EXPECT_EQ(0u, PROFILER_unregisterThreadId(ids[15]));
    PROFILER_shutdown();
    EXPECT_EQ(0u, Vextrel::Profiler::sysProfilerUsed());
    // Not initialised any more: refused.
    EXPECT_EQ(PROFILER_NO_MEMORY, PROFILER_registerThreadId(1, SYSTEM_CURRENT_THREAD, "x"));
    SYSTEM_closeHandle(release);
}

TEST(SysProfiler, TableHeaderAndRowsHaveTheirFixedColumns) {
    auto record = std::make_shared<VextrelApplication::ApiInterface>();
    auto log = std::make_shared<testsupport::CapturingLogger>();
    record->fieldDebugLogger = log;
    VextrelApplication::setCurrentApiInterface(record);
    PROFILER_init();
    SYSTEM_HANDLE release = SYSTEM_createEvent(true, false, nullptr);
    uint32_t id = 0;
    SYSTEM_HANDLE thread = SYSTEM_createThread(waitForEvent, release, 0, &id, "Table", 1);
    ASSERT_EQ(PROFILER_OK, PROFILER_registerThreadId(id, thread, "Table"));
    ASSERT_TRUE(log->waitForText(L"named Table) started"));
    log->clear();
    PROFILER_printTimes();
    const auto lines = log->texts(DidaruzuDovodoro::LOG_LEVEL_INFO);
    ASSERT_EQ(4u, lines.size()) << log->dump();
    EXPECT_EQ(L"PROFILER:   Thread Thread                 Total   Thread      CPU", lines[0]);
    EXPECT_EQ(L"PROFILER:       ID Name                   ETime     Time     Load", lines[1]);
    EXPECT_EQ(0u, lines[2].find(fmt::format(L"PROFILER: {:>8X}h Table               ", id)));
    EXPECT_EQ(L'%', lines[2].back());
    EXPECT_EQ(0u, lines[3].find(L"PROFILER: Approximate total load = "));
    SYSTEM_setEvent(release);
    ASSERT_EQ(SYSTEM_WAIT_OBJECT_0, SYSTEM_waitForSingleObject(thread, BOUND_MS));
    PROFILER_shutdown();
    SYSTEM_closeHandle(release);
    QXLD_releaseApiInterface();
}

// Lines the callback received, and an event set once as many as wanted have come.
struct Received {
    static Received& get() {
        static Received r;
        return r;
    }
    static void callback(const char* line) {
        Received& r = get();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.lines.emplace_back(line);
        r.threads.push_back(std::this_thread::get_id());
        if (r.lines.size() >= r.wanted)
            r.enough.set();
    }
    void expect(size_t count) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.clear();
        threads.clear();
        wanted = count;
        enough.reset();
    }
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::thread::id> threads;
    size_t wanted = 0;
    OSIL::Event enough{true, false};
};

class RecogLogTest : public ::testing::Test {
protected:
    // Back to the state at load: no callback, threaded delivery on, an empty queue.
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        RECOG_setLogCallback(nullptr);
        RECOG_setLogThreadMode(false);
        RECOG_setLogThreadMode(true);
        RECOG_setLogCallback(nullptr);
    }
};

TEST_F(RecogLogTest, UndeliveredQueueKeepsTheLatest500ThenDeliversThemInOrder) {
    for (int i = 0; i < 600; ++i)
        RECOG_postLogLine(fmt::format("line {}\n\n", i).c_str());
    EXPECT_EQ(500u, Vextrel::RecogLog::queuedLines());

    Received::get().expect(500);
    RECOG_setLogCallback(&Received::callback);
    ASSERT_TRUE(Received::get().enough.waitForSingle(BOUND_MS));
    std::lock_guard<std::mutex> lock(Received::get().mutex);
    ASSERT_EQ(500u, Received::get().lines.size());
    EXPECT_EQ("line 100", Received::get().lines.front());
    EXPECT_EQ("line 599", Received::get().lines.back());
    EXPECT_NE(std::this_thread::get_id(), Received::get().threads.front());
}

TEST_F(RecogLogTest, WithoutThreadedDeliveryTheLineReachesTheCallbackOnThePostingThread) {
    RECOG_postLogLine("queued\n");
    Received::get().expect(1);
    RECOG_setLogCallback(&Received::callback);
    ASSERT_TRUE(Received::get().enough.waitForSingle(BOUND_MS));
    Received::get().expect(2);
    RECOG_setLogThreadMode(false);
    RECOG_logPrintf("value {} of {}\n", 3, "three");
    RECOG_postLogLine("direct\n\n");
    std::lock_guard<std::mutex> lock(Received::get().mutex);
    ASSERT_EQ(2u, Received::get().lines.size());
    const std::string& stamped = Received::get().lines[0];
    EXPECT_NE(std::string::npos,
              stamped.find(fmt::format(" TID:{:x}   value 3 of three", OSIL::getCurrentThreadId())))
        << stamped;
    EXPECT_EQ(stamped.npos, stamped.find('\n'));
    EXPECT_EQ("direct", Received::get().lines[1]);
    EXPECT_EQ(std::this_thread::get_id(), Received::get().threads[1]);
}

TEST_F(RecogLogTest, PlatformProfilerWritesItsTableThroughTheRecognizerLog) {
    OSIL::Event release(true, false);
    {
        testsupport::TestThread worker("Recog worker", [&] { release.waitForSingle(BOUND_MS); });
        RECOG_setLogThreadMode(false);
        RECOG_setLogCallback(&Received::callback);
        Received::get().expect(1);
        PROFILER_registerThread(&worker);
        PROFILER_printThreadTimes();
        release.set();
    }
    {
        std::lock_guard<std::mutex> lock(Received::get().mutex);
        const auto& lines = Received::get().lines;
        ASSERT_EQ(4u, lines.size());
        EXPECT_NE(std::string::npos, lines[0].find("   PROFILER:   Thread Thread ")) << lines[0];
        EXPECT_NE(std::string::npos, lines[2].find("h Recog worker ")) << lines[2];
        EXPECT_NE(std::string::npos, lines[3].find("   PROFILER: Approximate total load = ")) << lines[3];
    }
    // Ended (and its object gone): not in the next table.
    Received::get().expect(1);
    PROFILER_printThreadTimes();
    RECOG_setLogCallback(nullptr);
    std::lock_guard<std::mutex> lock(Received::get().mutex);
    EXPECT_EQ(3u, Received::get().lines.size());
    EXPECT_EQ(0u, Vextrel::Profiler::platformProfilerUsed());
}

TEST(RecogLogPrefix, DateTimeAndThreadIdCutToTheBuffer) {
    char prefix[256];
    RECOG_formatLogPrefix(prefix, sizeof prefix);
    const OSIL::SystemTime now = OSIL::getSystemLocalTime();
    EXPECT_EQ(0u, std::string(prefix).find(fmt::format("{}-{}-{} ", now.year, now.month, now.day))) << prefix;
    EXPECT_NE(nullptr, std::strstr(prefix, fmt::format(" TID:{:x}", OSIL::getCurrentThreadId()).c_str()));
    char small[5];
    RECOG_formatLogPrefix(small, sizeof small);
    EXPECT_EQ(4u, std::strlen(small));
}

std::string errorOf(const std::wstring& text) {
    try {
        BluetoothAddress address(text);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

TEST(BluetoothAddressTest, CanonicalFormColonTextAndErrors) {
    const BluetoothAddress colons("00:1a:7d:da:71:13");
    const BluetoothAddress digits(std::wstring(L"001A7DDA7113"));
    EXPECT_EQ(colons, digits);
    std::wstring text;
    digits.toColonString(text);
    EXPECT_EQ(L"00:1A:7D:DA:71:13", text);
    BluetoothAddress assigned;
    assigned.toColonString(text);
    EXPECT_EQ(L"", text);
    assigned = std::wstring(L"00 1a 7d da 71 13");
    EXPECT_EQ(digits, assigned);
    EXPECT_EQ("Detected invalid BT Address: 001A7DDA711", errorOf(L"001A7DDA711"));
    EXPECT_EQ("Got invalid BT address argument: -", errorOf(L"00-1A-7D-DA-71-13"));
}

class TtsLike : public DidaruzuDovodoro::Service {};
class OtherService : public DidaruzuDovodoro::Service {};

TEST(GetService, TypedReferenceOrEmpty) {
    auto directory = bridgetest::makeDirectory();
    auto tts = std::make_shared<TtsLike>();
    auto other = std::make_shared<OtherService>();
    directory->registerService(L"Tts", tts);
    directory->registerService(L"Other", other);
    std::weak_ptr<DidaruzuDovodoro::ServiceDirectoryV1> weak = directory;
    EXPECT_EQ(tts, getService<TtsLike>(weak, L"Tts"));
    EXPECT_EQ(nullptr, getService<TtsLike>(weak, L"Nothing"));
    EXPECT_EQ(nullptr, getService<TtsLike>(weak, L"Other"));
    directory.reset();
    EXPECT_EQ(nullptr, getService<TtsLike>(weak, L"Tts"));
}

struct ModuleCase {
    const char* what;
    uintptr_t address;
    bool bufferGiven;
    uint32_t capacityDelta; // capacity = length of the expected name + 1 + delta (wrapping)
    bool ok;
    uint32_t lastError;
    std::wstring name; // empty: size unchanged
};

TEST(ModuleNameForAddress, NamesSizesAndLastErrors) {
    const std::wstring program = OSIL::getExeName();
    // A libc function no sanitizer intercepts (an intercepted one resolves into the sanitizer).
    const auto libc = reinterpret_cast<uintptr_t>(&::getpid);
    int onTheStack = 0;
    const std::vector<ModuleCase> cases = {
        {"program range top", SYSTEM_PROGRAM_ADDRESS_LIMIT, true, 0, true, 0, program},
        {"program code", reinterpret_cast<uintptr_t>(&waitForEvent), true, 0, true, 0, program},
        {"library", libc, true, 0, true, 0, L"libc.so.6"},
        {"one short", libc, true, static_cast<uint32_t>(-1), false, SYSTEM_ERROR_INSUFFICIENT_BUFFER,
         L"libc.so.6"},
        {"null buffer", libc, false, 0, false, SYSTEM_ERROR_INSUFFICIENT_BUFFER, L"libc.so.6"},
        {"above the program range", SYSTEM_PROGRAM_ADDRESS_LIMIT + 1, true, 0, false,
         SYSTEM_ERROR_MOD_NOT_FOUND, L""},
        {"zero", 0, true, 0, false, SYSTEM_ERROR_MOD_NOT_FOUND, L""},
        {"stack", reinterpret_cast<uintptr_t>(&onTheStack), true, 0, false, SYSTEM_ERROR_MOD_NOT_FOUND, L""},
    };
    for (const ModuleCase& c : cases) {
        SCOPED_TRACE(c.what);
        wchar_t buffer[SYSTEM_MAX_PATH] = L"untouched";
        const uint32_t start =
            c.name.empty() ? 77u : static_cast<uint32_t>(c.name.size() + 1) + c.capacityDelta;
        uint32_t size = start;
        OSIL::setLastError(12345);
        EXPECT_EQ(c.ok, SYSTEM_getModuleNameForAddress(c.address, c.bufferGiven ? buffer : nullptr, &size));
        EXPECT_EQ(c.lastError, OSIL::getLastError());
        EXPECT_EQ(c.name.empty() ? start : static_cast<uint32_t>(c.name.size() + 1), size);
        EXPECT_EQ(c.ok ? c.name : std::wstring(L"untouched"), std::wstring(buffer));
    }
    OSIL::setLastError(0);
    EXPECT_FALSE(SYSTEM_getModuleNameForAddress(libc, nullptr, nullptr));
    EXPECT_EQ(SYSTEM_ERROR_INVALID_PARAMETER, OSIL::getLastError());
}

} // namespace
