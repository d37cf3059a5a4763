// HCI inquiry with remote names, results handed from the worker to next() through a queue.
#include "Platform/Bluetooth/BluezInquiry.h"

#include "Platform/Bluetooth/BluezAddress.h"
#include "Platform/Bluetooth/BluezWorker.h"

#include <bluetooth/bluetooth.h>
#include <bluetooth/hci.h>
#include <bluetooth/hci_lib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

namespace DidaruzuDovodoro::Platform::Bluetooth {

namespace {

// The general inquiry access code 0x9E8B33, least significant byte first as HCI sends it.
constexpr uint8_t GIAC_LAP[3] = {0x33, 0x8B, 0x9E};
// The HCI inquiry length limit (0x30 units of 1.28 s).
constexpr int MAX_INQUIRY_UNITS = 0x30;
constexpr int REMOTE_NAME_TIMEOUT_MS = 4000;
constexpr int MAX_RESPONSES = 255;
// How long the destructor waits for the worker before leaving it to end on its own (it keeps
// what it uses alive).
constexpr uint32_t WORKER_JOIN_MS = 2000;

// The adapter's HCI: the inquiry ioctl, remote names on an HCI socket of the inquiry's own, and
// the cancel command on a second socket.
class AdapterHci : public BluezHciOps {
public:
    AdapterHci(int devId, int hciSocket) : m_devId(devId), m_socket(hciSocket) {}
    ~AdapterHci() override { ::close(m_socket); }

    int inquire(int lengthUnits, std::vector<BtAddr>& found) override {
        inquiry_info* info = nullptr;
        errno = 0;
        const int count = hci_inquiry(m_devId, lengthUnits, MAX_RESPONSES, GIAC_LAP, &info, IREQ_CACHE_FLUSH);
        if (count < 0)
            return errno ? mapBluezErrno(errno) : EIO;
        for (int i = 0; i < count; ++i)
            found.push_back(fromBdaddr(info[i].bdaddr));
        bt_free(info);
        return 0;
    }

    bool readName(BtAddr address, std::string& name) override {
        const bdaddr_t remote = toBdaddr(address);
        char text[249] = {};
        if (hci_read_remote_name(m_socket, &remote, sizeof text - 1, text, REMOTE_NAME_TIMEOUT_MS) != 0)
            return false;
        name = text;
        return true;
    }

    int cancelInquiry() override {
        const int hciSocket = hci_open_dev(m_devId);
        if (hciSocket < 0)
            return mapBluezErrno(errno);
        const int sent = hci_send_cmd(hciSocket, OGF_LINK_CTL, OCF_INQUIRY_CANCEL, 0, nullptr);
        const int code = sent < 0 ? mapBluezErrno(errno) : 0;
        ::close(hciSocket);
        return code;
    }

private:
    int m_devId;
    int m_socket;
};

struct InquiryState {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<BtInquiryResult> results;
    bool done = false;
    int error = 0;
    std::atomic<bool> cancelled{false};

    void finish(int code) {
        std::lock_guard<std::mutex> lock(mutex);
        error = code;
        done = true;
        changed.notify_all();
    }
};

uint32_t runInquiry(InquiryState& state, BluezHciOps& hci, int units) {
    std::vector<BtAddr> found;
    const int error = hci.inquire(units, found);
    if (error != 0 && !state.cancelled) {
        state.finish(error);
        return 1;
    }
    std::set<BtAddr> seen;
    for (BtAddr address : found) {
        if (state.cancelled)
            break;
        if (!seen.insert(address).second)
            continue;
        BtInquiryResult result;
        result.address = address;
        if (!hci.readName(address, result.name))
            result.name.clear();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.results.push_back(std::move(result));
        state.changed.notify_all();
    }
    state.finish(0);
    return 0;
}

class BluezInquiry : public BtInquiry {
public:
    BluezInquiry(std::shared_ptr<BluezHciOps> hci, int units)
        : m_hci(std::move(hci)), m_state(std::make_shared<InquiryState>()),
          m_worker("BT Inquiry",
                   [state = m_state, hci = m_hci, units] { return runInquiry(*state, *hci, units); }) {
        m_worker.start();
    }

    ~BluezInquiry() override {
        cancel();
        m_worker.join(WORKER_JOIN_MS);
    }

    Step next(BtInquiryResult& result) override {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        m_state->changed.wait(
            lock, [&] { return m_state->cancelled || !m_state->results.empty() || m_state->done; });
        if (m_state->cancelled)
            return Step::Cancelled;
        if (!m_state->results.empty()) {
            result = std::move(m_state->results.front());
            m_state->results.pop_front();
            return Step::Result;
        }
        if (m_state->error)
            throw BtStackError("hci_inquiry failed", m_state->error);
        return Step::NoMore;
    }

    int cancel() override {
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            const bool running = !m_state->cancelled && !m_state->done;
            m_state->cancelled = true;
            m_state->changed.notify_all();
            if (!running)
                return 0;
        }
        // Ends the radio's inquiry so the worker's inquire returns early.
        return m_hci->cancelInquiry();
    }

private:
    std::shared_ptr<BluezHciOps> m_hci;
    std::shared_ptr<InquiryState> m_state;
    BluezWorker m_worker;
};

} // namespace

std::shared_ptr<BtInquiry> startBluezInquiry(std::shared_ptr<BluezHciOps> hci, int lengthUnits) {
    return std::make_shared<BluezInquiry>(std::move(hci), std::clamp(lengthUnits, 1, MAX_INQUIRY_UNITS));
}

std::shared_ptr<BtInquiry> beginBluezInquiry(int lengthUnits, int& error) {
    error = 0;
    errno = 0;
    const int devId = hci_get_route(nullptr);
    if (devId < 0) {
        error = errno ? mapBluezErrno(errno) : ENODEV;
        return nullptr;
    }
    hci_dev_info info{};
    if (hci_devinfo(devId, &info) < 0) {
        error = errno ? mapBluezErrno(errno) : ENODEV;
        return nullptr;
    }
    if (!hci_test_bit(HCI_UP, &info.flags)) {
        error = ENETDOWN;
        return nullptr;
    }
    const int hciSocket = hci_open_dev(devId);
    if (hciSocket < 0) {
        error = errno ? mapBluezErrno(errno) : EIO;
        return nullptr;
    }
    return startBluezInquiry(std::make_shared<AdapterHci>(devId, hciSocket), lengthUnits);
}

} // namespace DidaruzuDovodoro::Platform::Bluetooth
