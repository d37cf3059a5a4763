// The BlueZ inquiry's threading over scripted HCI calls: results with names in order, a cancel
// from another thread ending a blocked next() and the radio's inquiry, and HCI errors.
#include "Platform/Bluetooth/BluezInquiry.h"

#include "testing/support/TestThread.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

using namespace DidaruzuDovodoro::Platform::Bluetooth;
using namespace std::chrono_literals;

namespace {

// Upper limit for each wait in this file. Waits end on a notification, so the limit is reached
// only when something expected did not happen, and the test then goes on to fail instead of
// hanging.
constexpr auto BOUND = 10s;

// inquire blocks until released or cancelled; readName of holdName blocks until cancelled.
class ScriptedHci : public BluezHciOps {
public:
    // The public fields are the script. Fill them before startBluezInquiry() gets the object: the
    // overrides read them under m_mutex, but the tests write them without it.
    std::vector<BtAddr> devices;
    std::map<BtAddr, std::string> names;
    int inquireError = 0;
    // False makes inquire() block until cancelInquiry() or BOUND; true lets it return at once,
    // because the wait tests its condition first.
    bool released = true;
    std::optional<BtAddr> holdName;

    // Announces itself through m_inquiring before it blocks, so a test can wait for that moment.
    // The wait gives up m_mutex, which lets cancelInquiry() in. The devices are handed over even
    // after a cancel, so a Cancelled answer cannot come from an empty list.
    int inquire(int lengthUnits, std::vector<BtAddr>& found) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_units = lengthUnits;
        m_inquiring = true;
        m_changed.notify_all();
        m_changed.wait_for(lock, BOUND, [&] { return released || m_cancelled; });
        found = devices;
        return inquireError;
    }

    // The address is recorded before the wait and before the lookup, so namesRead() lists
    // requests, including those that found no name or were held.
    bool readName(BtAddr address, std::string& name) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_namesRead.push_back(address);
        m_changed.notify_all();
        // An empty holdName equals no address, so by default no read is held.
        if (holdName == address)
            m_changed.wait_for(lock, BOUND, [&] { return m_cancelled; });
        auto it = names.find(address);
        if (it == names.end())
            return false;
        name = it->second;
        return true;
    }

    // m_cancelled is not cleared again: after one cancel, later waits in this object return at
    // once. Use a new ScriptedHci for each inquiry.
    int cancelInquiry() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_cancels;
        m_cancelled = true;
        m_changed.notify_all();
        return 0;
    }

    // The condition runs with m_mutex held. It may call inquiring() and nameRequested(), which
    // take no lock, but not cancels(), units() or namesRead(), which would lock the same
    // non-recursive mutex again and deadlock.
    bool waitUntil(const std::function<bool()>& condition) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, BOUND, condition);
    }
    // Takes no lock, so call it from a waitUntil() condition.
    bool inquiring() const { return m_inquiring; }
    int cancels() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_cancels;
    }
    int units() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_units;
    }
    std::vector<BtAddr> namesRead() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_namesRead;
    }
    // Like inquiring(), this relies on the caller holding m_mutex through waitUntil().
    bool nameRequested(BtAddr address) const {
        return std::find(m_namesRead.begin(), m_namesRead.end(), address) != m_namesRead.end();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_inquiring = false;
    bool m_cancelled = false;
    int m_cancels = 0;
    int m_units = 0;
    std::vector<BtAddr> m_namesRead;
};

constexpr BtAddr SCANNER = 0x001A7DDA7113;
// Differs from SCANNER in the last byte alone, 0x14 against 0x13, so dropping duplicates must
// compare whole addresses.
constexpr BtAddr NAMELESS = 0x001A7DDA7114;
constexpr BtAddr PRINTER = 0x00A0960A0B0C;

} // namespace

TEST(BluezInquiry, DevicesComeInOrderWithTheirNamesOnceEach) {
    auto hci = std::make_shared<ScriptedHci>();
    // SCANNER is found twice and must be reported once, at its first place. NAMELESS has no entry
    // in names, so its read fails and it must still be reported, with an empty name.
    hci->devices = {SCANNER, NAMELESS, SCANNER, PRINTER};
    hci->names = {{SCANNER, "Scanner"}, {PRINTER, "Printer"}};
    auto inquiry = startBluezInquiry(hci, 8);

    const std::pair<BtAddr, std::string> expected[] = {
        {SCANNER, "Scanner"}, {NAMELESS, ""}, {PRINTER, "Printer"}};
    for (const auto& [address, name] : expected) {
        BtInquiryResult result;
        ASSERT_EQ(inquiry->next(result), BtInquiry::Step::Result);
        EXPECT_EQ(result.address, address);
        EXPECT_EQ(result.name, name);
    }
    BtInquiryResult result;
    // The end is a lasting state: asking again gives the same answer and does not block.
    EXPECT_EQ(inquiry->next(result), BtInquiry::Step::NoMore);
    EXPECT_EQ(inquiry->next(result), BtInquiry::Step::NoMore);
    EXPECT_EQ(hci->units(), 8);
    // An inquiry that has ended is not cancelled on the radio.
    EXPECT_EQ(inquiry->cancel(), 0);
    EXPECT_EQ(hci->cancels(), 0);
}

TEST(BluezInquiry, LengthIsClampedToTheHciRange) {
    // Pairs of length given and length that reaches inquire(): 0 is raised to 1, 60 is lowered to
    // 48, and the upper limit itself is kept.
    for (const auto& [given, used] : {std::pair{0, 1}, std::pair{60, 48}, std::pair{48, 48}}) {
        auto hci = std::make_shared<ScriptedHci>();
        auto inquiry = startBluezInquiry(hci, given);
        BtInquiryResult result;
        // next() has to answer before units() is read; until inquire() has run, m_units is still
        // its initial 0.
        EXPECT_EQ(inquiry->next(result), BtInquiry::Step::NoMore);
        EXPECT_EQ(hci->units(), used) << given;
    }
}

TEST(BluezInquiry, CancelFromAnotherThreadEndsABlockedNextAndTheRadioInquiry) {
    auto hci = std::make_shared<ScriptedHci>();
    hci->released = false;
    hci->devices = {SCANNER};
    auto inquiry = startBluezInquiry(hci, 48);
    // Without this wait the cancel could come before inquire() was entered, and the test would not
    // cover an inquiry in progress.
    ASSERT_TRUE(hci->waitUntil([&] { return hci->inquiring(); }));

    // Declared outside the inner block so that they outlive the thread object, whose lambda refers
    // to them.
    std::mutex mutex;
    std::condition_variable ended;
    std::optional<BtInquiry::Step> step;
    {
        testsupport::TestThread searcher("searcher", [&] {
            BtInquiryResult result;
            const auto s = inquiry->next(result);
            std::lock_guard<std::mutex> lock(mutex);
            step = s;
            ended.notify_all();
        });
        // The searcher may or may not have entered next() by now. Both orders must end in
        // Cancelled.
        EXPECT_EQ(inquiry->cancel(), 0);
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is tested before sleeping, so a notification sent before this point is not
        // lost.
        ASSERT_TRUE(ended.wait_for(lock, BOUND, [&] { return step.has_value(); }));
    }
    EXPECT_EQ(*step, BtInquiry::Step::Cancelled);
    EXPECT_EQ(hci->cancels(), 1);
    // Cancelled stays the answer; a second cancel does not reach the radio again.
    BtInquiryResult result;
    EXPECT_EQ(inquiry->next(result), BtInquiry::Step::Cancelled);
    EXPECT_EQ(inquiry->cancel(), 0);
    EXPECT_EQ(hci->cancels(), 1);
    // inquire() did hand over SCANNER, so an empty list shows that the cancel was noticed before
    // the first name was asked for.
    EXPECT_TRUE(hci->namesRead().empty());
}

TEST(BluezInquiry, CancelWhileNamesAreReadStopsBeforeTheNextName) {
    auto hci = std::make_shared<ScriptedHci>();
    hci->devices = {SCANNER, NAMELESS, PRINTER};
    hci->names = {{SCANNER, "Scanner"}};
    hci->holdName = NAMELESS;
    auto inquiry = startBluezInquiry(hci, 4);

    BtInquiryResult result;
    // The first result does not have to wait for the remaining names, since the read for NAMELESS
    // is held.
    ASSERT_EQ(inquiry->next(result), BtInquiry::Step::Result);
    EXPECT_EQ(result.address, SCANNER);
    ASSERT_TRUE(hci->waitUntil([&] { return hci->nameRequested(NAMELESS); }));
    EXPECT_EQ(inquiry->cancel(), 0);
    EXPECT_EQ(inquiry->next(result), BtInquiry::Step::Cancelled);
    // The list of reads is final once the worker has ended. Read earlier, a wrong request for
    // PRINTER could still be on its way and be missed.
    inquiry.reset(); // joins the worker
    EXPECT_EQ(hci->namesRead(), (std::vector<BtAddr>{SCANNER, NAMELESS}));
}

TEST(BluezInquiry, HciErrorsReachNextAsStackErrors) {
    for (int code : {EPERM, EBUSY, EIO}) {
        auto hci = std::make_shared<ScriptedHci>();
        hci->inquireError = code;
        auto inquiry = startBluezInquiry(hci, 8);
        BtInquiryResult result;
        try {
            // The code returned by inquire() must arrive unchanged in the exception that next()
            // throws. Reaching the line after this call means that nothing was thrown.
            inquiry->next(result);
            ADD_FAILURE() << "no error for " << code;
        } catch (const BtStackError& e) {
            EXPECT_EQ(e.code(), code);
        }
    }
}
