// Shared data modules: one block per name, zero-filled, with a recursive lock that only its
// owner releases; argument checks logged through the debug log; a larger reopen refused.
#include "lib_vextrel/SharedData/SharedData.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Event.h"
#include "LoadableModules/VextrelIPM/ApiInterface.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Logging.h"
#include "testing/support/CapturingLogger.h"
#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The debug log of the module record: what FLDBUG sends arrives here.
class SharedDataTest : public ::testing::Test {
protected:
    // Both loggers of the record are the same capturing log, so a line sent through either one is
    // counted by the tests. The record is made current last, when both are in place.
    void SetUp() override {
        record->fieldDebugLogger = debugLog;
        record->logger = debugLog;
        VextrelApplication::setCurrentApiInterface(record);
    }
    // Gives up the record that SetUp made current. The tests also keep apart by name: no module
    // name is opened by two of them.
    void TearDown() override { QXLD_releaseApiInterface(); }

    // The fixture keeps its own reference beside the two in the record, so that a test can clear,
    // count and dump the lines itself.
    std::shared_ptr<testsupport::CapturingLogger> debugLog = std::make_shared<testsupport::CapturingLogger>();
    std::shared_ptr<VextrelApplication::ApiInterface> record =
        std::make_shared<VextrelApplication::ApiInterface>();
};

// Reads exactly size bytes, so the caller must pass a block at least that long. A size of 0 gives
// true.
bool allZero(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

TEST_F(SharedDataTest, ReopeningANameGivesTheSameZeroFilledBlock) {
    SDSTRUCT* first = nullptr;
    void* firstData = nullptr;
    ASSERT_EQ(PLOX_VsOpenSharedData(L"COMM_DM", 20, &first, &firstData), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(allZero(firstData, 20));
    // The pattern gives the later check of "comm_dm" its force: if the two names led to one block,
    // allZero would meet 0x5A there instead of zeros.
    std::memset(firstData, 0x5A, 20);

    SDSTRUCT* second = nullptr;
    void* secondData = nullptr;
    ASSERT_EQ(PLOX_VsOpenSharedData(L"COMM_DM", 20, &second, &secondData), 0);
    EXPECT_EQ(second, first);
    EXPECT_EQ(secondData, firstData);

    // Names are compared exactly: another case is another module.
    SDSTRUCT* other = nullptr;
    void* otherData = nullptr;
    ASSERT_EQ(PLOX_VsOpenSharedData(L"comm_dm", 20, &other, &otherData), 0);
    EXPECT_NE(other, first);
    EXPECT_TRUE(allZero(otherData, 20));
}

TEST_F(SharedDataTest, ReadAndWriteCopyAtTheOffset) {
    SDSTRUCT* handle = nullptr;
    void* data = nullptr;
    ASSERT_EQ(PLOX_VsOpenSharedData(L"rw", 16, &handle, &data), 0);
    const uint32_t value = 0xA1B2C3D4u;
    // Four bytes at offset 8 end at 12, inside the 16-byte block.
    ASSERT_EQ(PLOX_VsWriteSharedData(handle, 8, &value, sizeof value), 0);
    uint32_t direct = 0;
    // Looks at the block through the pointer from the open, without the read function, so a write
    // and a read that were wrong by the same offset could not hide each other.
    std::memcpy(&direct, static_cast<unsigned char*>(data) + 8, sizeof direct);
    EXPECT_EQ(direct, value);
    uint32_t back = 0;
    ASSERT_EQ(PLOX_VsReadSharedData(handle, 8, &back, sizeof back), 0);
    EXPECT_EQ(back, value);
    // Read and write inside a hold of the same thread: the lock is recursive.
    ASSERT_EQ(PLOX_VsLockSharedData(handle), 0);
    // With a lock that is not recursive this call would wait for its own thread and not return.
    EXPECT_EQ(PLOX_VsReadSharedData(handle, 8, &back, sizeof back), 0);
    EXPECT_EQ(PLOX_VsUnLockSharedData(handle), 0);
    // One lock was taken and one given back, and the read in between left no hold behind, so a
    // second unlock has nothing to release.
    EXPECT_EQ(PLOX_VsUnLockSharedData(handle), -100);
}

TEST_F(SharedDataTest, ArgumentErrorsFailAndAreLoggedAsAssertions) {
    // Each row breaks one argument and keeps the others valid, so the refusal can come only from
    // that one. The assertion text is the condition as the log prints it.
    struct Case {
        const wchar_t* name;
        bool withHandle;
        bool withData;
        const wchar_t* assertion; // nullptr: refused without an assertion line
    };
    // The two lengths sit on both sides of the limit: a name of exactly SHAREDAT_MAX_NAME_LEN
    // characters is opened at the end of the test, one more character is refused.
    const std::wstring longest(SHAREDAT_MAX_NAME_LEN, L'n');
    const std::wstring tooLong(SHAREDAT_MAX_NAME_LEN + 1, L'n');
    const Case cases[] = {
        {L"", true, true, L"wszName != NULL && wcslen(wszName) > 0"},
        {nullptr, true, true, L"wszName != NULL && wcslen(wszName) > 0"},
        {L"x", false, true, L"ppsdh != NULL"},
        {L"x", true, false, L"ppDataStart != NULL"},
        {tooLong.c_str(), true, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assertion ? c.assertion : L"too long");
        // The log is shared by all rows; without the clear, the second row with the same wszName
        // assertion would count two lines instead of one.
        debugLog->clear();
        // The value 1 is only a marker and is not dereferenced. A null afterwards proves that the
        // failed call cleared the output, not merely that it left it alone.
        SDSTRUCT* handle = reinterpret_cast<SDSTRUCT*>(1);
        void* data = reinterpret_cast<void*>(1);
        EXPECT_EQ(
            PLOX_VsOpenSharedData(c.name, 4, c.withHandle ? &handle : nullptr, c.withData ? &data : nullptr),
            -100);
        if (c.withHandle) {
            EXPECT_EQ(handle, nullptr);
        }
        if (c.withData) {
            EXPECT_EQ(data, nullptr);
        }
        // The expected text stops after "LINE ", so the line number that follows may change. The
        // name that is too long must leave the log empty, not just free of assertions.
        if (c.assertion)
            EXPECT_EQ(debugLog->countContaining(DidaruzuDovodoro::LOG_LEVEL_INFO,
                                                std::wstring(L"FLDBUG ASSERT : ") + c.assertion +
                                                    L" : FILE sharedat LINE "),
                      1u)
                << debugLog->dump();
        else
            EXPECT_EQ(debugLog->size(), 0u) << debugLog->dump();
    }
    SDSTRUCT* handle = nullptr;
    void* data = nullptr;
    EXPECT_EQ(PLOX_VsOpenSharedData(longest.c_str(), 4, &handle, &data), 0);
}

TEST_F(SharedDataTest, OnlyTheHolderUnlocksAndCloseGivesUpEveryHold) {
    SDSTRUCT* handle = nullptr;
    void* data = nullptr;
    ASSERT_EQ(PLOX_VsOpenSharedData(L"locks", 4, &handle, &data), 0);
    // The module exists but nobody holds its lock yet: an unlock without a hold fails.
    EXPECT_EQ(PLOX_VsUnLockSharedData(handle), -100);
    ASSERT_EQ(PLOX_VsLockSharedData(handle), 0);
    // Two holds against a single close: if the close released only one of them, the unlock after
    // it would return 0 instead of -100.
    ASSERT_EQ(PLOX_VsLockSharedData(handle), 0);
    EXPECT_EQ(PLOX_VsCloseSharedData(handle), 0);
    EXPECT_EQ(PLOX_VsUnLockSharedData(handle), -100);
    EXPECT_EQ(PLOX_VsCloseSharedData(nullptr), -100);
    // Closing does not delete: the block is still the module's.
    SDSTRUCT* again = nullptr;
    void* againData = nullptr;
    ASSERT_EQ(PLOX_VsOpenSharedData(L"locks", 4, &again, &againData), 0);
    EXPECT_EQ(again, handle);
}

TEST_F(SharedDataTest, AnotherThreadsHoldIsNotReleasedHereAndBlocksTheLockUntilItEnds) {
    SDSTRUCT* handle = nullptr;
    void* data = nullptr;
    ASSERT_EQ(PLOX_VsOpenSharedData(L"held", 4, &handle, &data), 0);
    // Declared before the thread object, so they are destroyed after it; its function uses both by
    // reference.
    DidaruzuDovodoro::OSIL::Event held(true, false), release(true, false);
    testsupport::TestThread holder("shared data holder", [&] {
        PLOX_VsLockSharedData(handle);
        held.set();
        // The limit lets the holder finish even when the assertion below leaves the test before
        // release is set.
        release.waitForSingle(5000);
        PLOX_VsUnLockSharedData(handle);
    });
    ASSERT_TRUE(held.waitForSingle(5000));
    EXPECT_EQ(PLOX_VsUnLockSharedData(handle), -100);
    EXPECT_EQ(PLOX_VsCloseSharedData(handle), 0); // gives up nothing of the other thread's
    // Has to come before the lock below, which would otherwise wait until the holder's 5000 ms run
    // out.
    release.set();
    // Taken once the holder has let go.
    EXPECT_EQ(PLOX_VsLockSharedData(handle), 0);
    EXPECT_EQ(PLOX_VsUnLockSharedData(handle), 0);
}

TEST_F(SharedDataTest, ALargerReopenIsRefusedInsteadOfHandingBackTheSmallerBlock) {
    SDSTRUCT* handle = nullptr;
    void* data = nullptr;
    ASSERT_EQ(PLOX_VsOpenSharedData(L"sized", 8, &handle, &data), 0);
    // Non-null markers again, to show that the refused open sets both outputs to null.
    SDSTRUCT* larger = reinterpret_cast<SDSTRUCT*>(1);
    void* largerData = reinterpret_cast<void*>(1);
    // One byte more than the 8 the block was created with is enough for a refusal; the 4 bytes
    // asked for afterwards fit and give the same handle and pointer.
    EXPECT_EQ(PLOX_VsOpenSharedData(L"sized", 9, &larger, &largerData), -100);
    EXPECT_EQ(larger, nullptr);
    EXPECT_EQ(largerData, nullptr);
    SDSTRUCT* smaller = nullptr;
    void* smallerData = nullptr;
    EXPECT_EQ(PLOX_VsOpenSharedData(L"sized", 4, &smaller, &smallerData), 0);
    EXPECT_EQ(smaller, handle);
    EXPECT_EQ(smallerData, data);
}

TEST_F(SharedDataTest, DeleteRemovesTheModuleAndAReopenStartsFresh) {
    SDSTRUCT* handle = nullptr;
    void* data = nullptr;
    ASSERT_EQ(PLOX_VsOpenSharedData(L"gone", 4, &handle, &data), 0);
    std::memset(data, 0xFF, 4);

    // Deleting a name that does not exist, in either form, must leave "gone" alone: the next open
    // still returns the same address.
    PLOX_VDeleteSharedData("unknown");
    PLOX_wVDeleteSharedData(L"unknown");
    SDSTRUCT* same = nullptr;
    void* sameData = nullptr;
    ASSERT_EQ(PLOX_VsOpenSharedData(L"gone", 4, &same, &sameData), 0);
    EXPECT_EQ(sameData, data);

    // The narrow form finds a module that was opened by its wide name. From here on the old handle
    // and pointers are no longer used.
    PLOX_VDeleteSharedData("gone");
    SDSTRUCT* fresh = nullptr;
    void* freshData = nullptr;
    ASSERT_EQ(PLOX_VsOpenSharedData(L"gone", 4, &fresh, &freshData), 0);
    // Checks the contents and not the address, because a new block may be placed where the old one
    // was; the 0xFF bytes written earlier would show.
    EXPECT_TRUE(allZero(freshData, 4));
}

TEST_F(SharedDataTest, NarrowDeleteOfEightyOrMoreCharactersDoesNothing) {
    // A name of this length is accepted by the open but is already too long for the narrow delete,
    // so the module stays and the same address comes back.
    const std::string name80(SHAREDAT_MAX_NAME_LEN, 'k');
    const std::wstring wide80(SHAREDAT_MAX_NAME_LEN, L'k');
    SDSTRUCT* handle = nullptr;
    void* data = nullptr;
    ASSERT_EQ(PLOX_VsOpenSharedData(wide80.c_str(), 4, &handle, &data), 0);
    std::memset(data, 0x11, 4);
    PLOX_VDeleteSharedData(name80.c_str());
    SDSTRUCT* again = nullptr;
    void* againData = nullptr;
    ASSERT_EQ(PLOX_VsOpenSharedData(wide80.c_str(), 4, &again, &againData), 0);
    EXPECT_EQ(againData, data);
    // The wide form has no such limit.
    PLOX_wVDeleteSharedData(wide80.c_str());
    ASSERT_EQ(PLOX_VsOpenSharedData(wide80.c_str(), 4, &again, &againData), 0);
    EXPECT_TRUE(allZero(againData, 4));
}

} // namespace
