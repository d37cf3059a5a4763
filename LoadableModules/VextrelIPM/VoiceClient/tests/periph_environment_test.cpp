// The voice client's environment values: the machine's memory, disk and host name against what
// free, df and hostname report, the battery through the bridge, the operator values with and
// without the state machine, and the registration of all fourteen.
#include "LoadableModules/VextrelIPM/VoiceClient/Peripherals/VoiceClientEnvironmentValue.h"

#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Records/Operator.h"
#include "LoadableModules/VextrelIPM/adapters/PowerMgmtEventHandlerQXLD.h"
#include "LoadableModules/VextrelIPM/outside/PowerMgmtServiceV1.h"
#include "LoadableModules/VextrelIPM/tests/library/FILESYS/FilesysTestSupport.h"
#include "Main/Environment/EnvironmentConfigServiceV1.h"
#include "lib_vextrel/VUTILS/SYSMEM.h"
#include "testing/dialogue/DialogueFixture.h"
#include "testing/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <utility>
#include <vector>

namespace {

using DidaruzuDovodoro::OSIL::narrow;

// std::stoull throws on text that does not start with a number, so an environment value such as
// "Unknown" ends the test with an exception and is not taken for 0.
uint64_t number(const std::wstring& text) {
    return std::stoull(narrow(text));
}

// The whitespace-separated fields of the first output line that begins with prefix.
std::vector<std::string> fieldsOfLine(const std::string& output, const std::string& prefix) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // With a start position of 0, rfind can match at the very beginning of the line and
        // nowhere else, so a prefix that turns up later in a line does not select it.
        if (line.rfind(prefix, 0) != 0)
            continue;
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;)
            fields.push_back(word);
        return fields;
    }
    // No matching line gives an empty list, so a caller has to check the size before it indexes a
    // field.
    return {};
}

// A non-zero exit code is recorded as a failure but does not stop the test; the output still goes
// back to the caller, whose own size or emptiness check then decides whether to go on.
std::string run(const std::vector<std::string>& argv) {
    const auto result = testsupport::run(argv);
    EXPECT_EQ(0, result.exitCode) << argv[0] << ": " << result.output;
    return result.output;
}

// Expects reference within [min(first, second) - slack, max(first, second) + slack]: the value
// is read before and after the command, so a change between them stays inside.
void expectBracketed(uint64_t first, uint64_t reference, uint64_t second, uint64_t slack, const char* what) {
    const uint64_t low = std::min(first, second);
    const uint64_t high = std::max(first, second);
    EXPECT_LE(reference, high + slack) << what;
    // The slack is added to the reference instead of being taken from low, because these are
    // unsigned numbers: with low 10 and slack 64, low - slack would wrap to a huge value and the
    // check would fail.
    EXPECT_GE(reference + slack, low) << what;
}

// Stands in for the power service. A test sets state or level directly and reads the environment
// value again; the handlers are ignored, so a new figure arrives through the getters and not
// through an event.
class FakePower : public DidaruzuDovodoro::PowerMgmtServiceV1 {
public:
    void registerEventHandler(std::shared_ptr<DidaruzuDovodoro::PowerMgmtEventHandler>) override {}
    void unregisterEventHandler(std::shared_ptr<DidaruzuDovodoro::PowerMgmtEventHandler>) override {}
    int32_t getBatteryState() override { return state; }
    float getBatteryVoltage() override { return 0; }
    float getBatteryLevel() override { return level; }
    int32_t state = 0;
    float level = 0;
};

class EnvironmentValues : public filesystest::FilesysTest {
protected:
    // Kept out of the fixture's setup so that a test can read a value with no power service first
    // and then with one. The same value object is used on both sides of the call, so the service
    // has to be looked up when the value is read, not when it is constructed.
    void usePower() {
        record->powerMgmtService = power;
        record->powerMgmtEventHandler = handler;
    }

    std::shared_ptr<FakePower> power = std::make_shared<FakePower>();
    std::shared_ptr<VextrelApplication::PowerMgmtEventHandlerQXLD> handler =
        std::make_shared<VextrelApplication::PowerMgmtEventHandlerQXLD>(nullptr);
};

TEST_F(EnvironmentValues, MemoryMatchesFreeInKibibytes) {
    HeapMemoryAvailEnvironmentValue avail;
    HeapMemoryUsedEnvironmentValue used;
    // Both values are read once before and once after free runs, which gives expectBracketed its
    // two ends.
    const uint64_t availBefore = number(avail.getValue());
    const uint64_t usedBefore = number(used.getValue());
    const auto mem = fieldsOfLine(run({"free", "-k"}), "Mem:");
    const uint64_t availAfter = number(avail.getValue());
    const uint64_t usedAfter = number(used.getValue());
    // The fields of free's line are the label, total, used, free, shared, buff/cache and
    // available, so index 1 is the total and index 6 the available memory; seven fields are needed
    // before index 6 may be read.
    ASSERT_GE(mem.size(), 7u);
    const uint64_t total = std::stoull(mem[1]);
    const uint64_t available = std::stoull(mem[6]);
    // Two percent of the total, as memory moves while the test runs: a machine with 16000000 KiB
    // gets 320000 KiB of slack.
    const uint64_t slack = total / 50;
    // KiB, not bytes, and not cut at 4 GiB: used plus available (two readings) is the total.
    EXPECT_NEAR(static_cast<double>(availBefore + usedBefore), static_cast<double>(total),
                static_cast<double>(slack));
    expectBracketed(availBefore, available, availAfter, slack, "Memory.RAM.Avail");
    // The reference is total minus available, not the used column that free prints, since the two
    // values are meant to add up to the total.
    expectBracketed(usedBefore, total - available, usedAfter, slack, "Memory.RAM.Used");
}

TEST_F(EnvironmentValues, FileSystemValuesMatchDfOfTheFlashVolume) {
    FileSystemAvailEnvironmentValue ramAvail;
    FileSystemUsedEnvironmentValue ramUsed;
    FlashAvailEnvironmentValue flashAvail;
    FlashUsedEnvironmentValue flashUsed;
    const uint64_t availBefore = number(flashAvail.getValue());
    const uint64_t usedBefore = number(flashUsed.getValue());
    // The byte values are read between the two flash readings, so those readings can bracket them
    // below as well as df's figures.
    const uint64_t ramAvailBytes = number(ramAvail.getValue());
    const uint64_t ramUsedBytes = number(ramUsed.getValue());
    // -P keeps the entry for a file system on one line and -k fixes the unit at KiB. The prefix
    // "/" skips the heading and picks the row whose source is a path; index 1 is then the size and
    // index 3 the available space.
    const auto df = fieldsOfLine(run({"df", "-k", "-P", flash()}), "/");
    const uint64_t availAfter = number(flashAvail.getValue());
    const uint64_t usedAfter = number(flashUsed.getValue());
    ASSERT_GE(df.size(), 4u);
    const uint64_t blocks = std::stoull(df[1]);
    const uint64_t available = std::stoull(df[3]);
    // Other writers share the disk: 64 MiB of slack.
    const uint64_t slack = 64 * 1024;
    expectBracketed(availBefore, available, availAfter, slack, "FileSystem.Flash.Avail");
    // Used counts what the caller cannot have, so it is size minus available (not df's "Used").
    expectBracketed(usedBefore, blocks - available, usedAfter, slack, "FileSystem.Flash.Used");
    // The RAM values are bytes of the same volume.
    expectBracketed(availBefore * 1024, ramAvailBytes, availAfter * 1024, slack * 1024,
                    "FileSystem.RAM.Avail");
    // The flash readings are KiB and the RAM readings bytes, so both ends and the slack are scaled
    // by 1024: 1000 KiB becomes 1024000 bytes.
    expectBracketed(usedBefore * 1024, ramUsedBytes, usedAfter * 1024, slack * 1024, "FileSystem.RAM.Used");
}

TEST_F(EnvironmentValues, MemoryAndFileSystemValuesReadZeroWhenTheirQueryFails) {
    useFlashRoot(L"");
    // The file is not created here, so the memory query has nothing to read and both heap values
    // must fall back to "0".
    Vextrel::Sysmem::setMeminfoPath(root.folder() + "no-meminfo");
    FileSystemAvailEnvironmentValue ramAvail;
    FileSystemUsedEnvironmentValue ramUsed;
    FlashAvailEnvironmentValue flashAvail;
    FlashUsedEnvironmentValue flashUsed;
    HeapMemoryAvailEnvironmentValue heapAvail;
    HeapMemoryUsedEnvironmentValue heapUsed;
    for (DidaruzuDovodoro::EnvironmentValueV1* value : std::vector<DidaruzuDovodoro::EnvironmentValueV1*>{
             &ramAvail, &ramUsed, &flashAvail, &flashUsed, &heapAvail, &heapUsed})
        EXPECT_EQ(L"0", value->getValue());
    // The path was set through a static call and does not go away with the values, so it is put
    // back for the tests that follow. The loop uses EXPECT and not ASSERT, so a mismatch still
    // reaches this line.
    Vextrel::Sysmem::setMeminfoPath("");
}

TEST_F(EnvironmentValues, HostNameIsTheMachinesName) {
    std::string expected = run({"hostname"});
    // The command ends its output with a line break, which the environment value does not carry.
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r'))
        expected.pop_back();
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(expected, narrow(HostNameEnvironmentValue().getValue()));
}

TEST_F(EnvironmentValues, BatteryStateTextsThroughTheBridge) {
    BatteryStateEnvironmentValue value;
    // A PC without a power service.
    EXPECT_EQ(L"Unknown", value.getValue());
    usePower();
    // States 0 to 3 have texts of their own. The neighbours on both sides, -1 and 4, give the same
    // "Unknown" as a missing service.
    const std::vector<std::pair<int32_t, std::wstring>> cases = {{0, L"GOOD BATTERY"}, {1, L"LOW 1"},
                                                                 {2, L"LOW 2"},        {3, L"IN CHARGER"},
                                                                 {4, L"Unknown"},      {-1, L"Unknown"}};
    for (const auto& [state, text] : cases) {
        power->state = state;
        EXPECT_EQ(text, value.getValue()) << state;
    }
}

TEST_F(EnvironmentValues, BatteryLevelIsTheTruncatedLevelsLow16Bits) {
    BatteryLevelEnvironmentValue value;
    EXPECT_EQ(L"0", value.getValue());
    usePower();
    // The level is cut toward zero to a 32-bit integer and its low 16 bits are shown unsigned. So
    // 87.9 gives 87, 70000 is 0x11170 and leaves 0x1170 = 4464, and -70000 gives 65536 * 2 - 70000
    // = 61072. Levels that do not fit, infinity and NaN count as 0x80000000, whose low half is 0.
    const std::vector<std::pair<float, std::wstring>> cases = {
        {87.9f, L"87"},
        {0.5f, L"0"},
        {-0.5f, L"0"},
        {-1.5f, L"65535"},     // -1
        {70000.0f, L"4464"},   // 0x11170
        {-70000.0f, L"61072"}, // 0x...EEE90
        {3.0e9f, L"0"},        // outside 32 bits: 0x80000000
        {-3.0e9f, L"0"},
        {std::numeric_limits<float>::infinity(), L"0"},
        {std::numeric_limits<float>::quiet_NaN(), L"0"},
    };
    for (const auto& [level, text] : cases) {
        power->level = level;
        EXPECT_EQ(text, value.getValue()) << level;
    }
}

// Holds what it is given, in order, as weakly as the real environment does.
class RecordingEnvironment : public DidaruzuDovodoro::EnvironmentConfigServiceV1 {
public:
    void addDynamicValue(const std::wstring& key,
                         std::shared_ptr<DidaruzuDovodoro::EnvironmentValueV1> value) override {
        // The shared pointer becomes a weak one here, so an entry does not keep its value alive.
        // Order and duplicates are kept, which lets the registration test compare the exact list
        // of keys.
        added.emplace_back(key, value);
    }
    void addStaticValue(const std::wstring&, const std::wstring&) override {}
    void removeAll() override {}
    std::wstring read(const std::wstring& key) const {
        for (const auto& [name, value] : added)
            if (name == key)
                if (const auto live = value.lock())
                    return live->getValue();
        // Reached when the key was not registered or its value has already been destroyed. The
        // returned "?" lets the caller's comparison fail normally.
        ADD_FAILURE() << narrow(key) << " not readable";
        return L"?";
    }

    std::vector<std::pair<std::wstring, std::weak_ptr<DidaruzuDovodoro::EnvironmentValueV1>>> added;
};

TEST(EnvironmentValueRegistration, FourteenKeysInOrderKeptAliveByTheEngineOnly) {
    const auto environment = std::make_shared<RecordingEnvironment>();
    // This object holds the strong references; it has to stay in scope for as long as the
    // environment is read.
    VoiceClientEnvironmentValues values = createVoiceClientEnvironmentValues(environment);
    std::vector<std::wstring> keys;
    for (const auto& [key, value] : environment->added)
        keys.push_back(key);
    EXPECT_EQ((std::vector<std::wstring>{
                  L"Device.BatteryState", L"Device.BatteryLevel", L"Radio.EapCredentialType",
                  L"Memory.RAM.Avail", L"Memory.RAM.Used", L"FileSystem.RAM.Avail", L"FileSystem.RAM.Used",
                  L"FileSystem.Flash.Avail", L"FileSystem.Flash.Used", L"Operator.Name", L"Operator.Id",
                  L"Device.Hostname", L"Radio.SignalStrength", L"Radio.SignalStrengthPct"}),
              keys);
    EXPECT_EQ(L"", environment->read(L"Radio.EapCredentialType"));
    EXPECT_EQ(L"", environment->read(L"Radio.SignalStrength"));
    EXPECT_EQ(L"", environment->read(L"Radio.SignalStrengthPct"));
    EXPECT_EQ(L"None", environment->read(L"Operator.Name"));
    EXPECT_EQ(L"None", environment->read(L"Operator.Id"));

    // Dropping the engine's references must destroy the values at once; an entry that had not
    // expired would mean that something else still owned it.
    values.clear();
    for (const auto& [key, value] : environment->added)
        EXPECT_TRUE(value.expired()) << narrow(key);
}

TEST(EnvironmentValueRegistration, WithoutEnvironmentTheValuesStillExist) {
    const VoiceClientEnvironmentValues values = createVoiceClientEnvironmentValues(nullptr);
    // The pointers are checked with ASSERT because the next line dereferences one of them.
    ASSERT_TRUE(values.operatorName && values.operatorId && values.signalStrengthPct);
    EXPECT_EQ(L"None", values.operatorName->getValue());
}

TEST(OperatorEnvironmentValues, FollowTheCurrentOperatorWhileTheMachineLives) {
    // Declared outside the block so that the values outlive the fixture with the state machine,
    // and the reads after the block meet a machine that has gone.
    auto values = createVoiceClientEnvironmentValues(nullptr);
    {
        dialoguetest::DialogueFixture f;
        values.setStateMachine(f.machine);
        // No operator yet, then one with a name and id, then one without.
        EXPECT_EQ(L"None", values.operatorName->getValue());
        EXPECT_EQ(L"None", values.operatorId->getValue());
        // The operator is exchanged directly on the machine, without telling the values, so they
        // must ask the machine on each read.
        f.machine->currentOperator = std::make_shared<Operator>(Operator::ParameterMap{
            {"OperName", "Anna"}, {"OperatorId", "17"}, {"OperPath", "vextrel\\oper\\1"}});
        EXPECT_EQ(L"Anna", values.operatorName->getValue());
        EXPECT_EQ(L"17", values.operatorId->getValue());
        // An operator without parameters reads the same as no operator at all.
        f.machine->currentOperator = std::make_shared<Operator>();
        EXPECT_EQ(L"None", values.operatorName->getValue());
        EXPECT_EQ(L"None", values.operatorId->getValue());
        f.machine->currentOperator = std::make_shared<Operator>(Operator::ParameterMap{{"OperName", "Bo"}});
        EXPECT_EQ(L"Bo", values.operatorName->getValue());
    }
    // The machine has gone.
    EXPECT_EQ(L"None", values.operatorName->getValue());
    EXPECT_EQ(L"None", values.operatorId->getValue());
}

} // namespace
