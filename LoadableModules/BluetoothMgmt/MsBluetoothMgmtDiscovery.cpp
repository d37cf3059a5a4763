// Device inquiries of the service: findDevices with its criteria, the search spacing and stopFind.
#include "DidaruzuDovodoro/Audio/BtAddressText.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/BluetoothMgmt/MsBluetoothMgmtServiceImpl.h"
#include "LoadableModules/BluetoothMgmt/OmbraConnectionHelper.h"
#include "LoadableModules/BluetoothMgmt/WsaLookupServiceNextException.h"

#include <stdexcept>

namespace Bt = DidaruzuDovodoro::Platform::Bluetooth;
namespace Audio = DidaruzuDovodoro::Audio;

namespace BluetoothMgmt {

namespace {

// Ends the search however findDevices leaves.
class SearchEnd {
public:
    // The callback runs in the destructor, so it must not be empty or throw: an exception there
    // would end the process. Copying is deleted because a second copy would end the search twice.
    explicit SearchEnd(std::function<void()> end) : m_end(std::move(end)) {}
    ~SearchEnd() { m_end(); }
    SearchEnd(const SearchEnd&) = delete;
    SearchEnd& operator=(const SearchEnd&) = delete;

private:
    std::function<void()> m_end;
};

// Service 3 maps to the serial port class and any other value to the headset class. The value 0
// means no service filter, and matchesCriteria sorts it out before calling this.
Bt::Uuid128 serviceClassOf(int32_t service) {
    Audio::BtUuid uuid{};
    Audio::parseBtGuid(service == 3 ? Audio::SERIAL_PORT_GUID_TEXT : Audio::HEADSET_GUID_TEXT, uuid);
    return uuid;
}

} // namespace

void MsBluetoothMgmtServiceImpl::endSearch() {
    std::shared_ptr<Bt::BtInquiry> inquiry;
    {
        std::lock_guard<std::mutex> state(m_searchStateLock);
        // The pointer is taken out under the lock but released after the block, so stopFind does
        // not wait for m_searchStateLock while the lookup closes.
        inquiry.swap(m_inquiry);
        // Because the flag is cleared here, findDevices has to read it for its closing report
        // before its SearchEnd guard is destroyed.
        m_cancel = false;
        m_searchIdle.set();
    }
    // Releasing the inquiry ends the lookup.
    inquiry.reset();
}

// Checks address, service and name without leaving at the first failure, so that the log names
// each criterion the device misses. An empty address prefix, a service of 0 or an empty name list
// turns that check off.
bool MsBluetoothMgmtServiceImpl::matchesCriteria(const BtSearchCriteria& criteria,
                                                 const BtDeviceRecord& device, Bt::BtAddr address) {
    const bool logging = isLoggingOn(m_logger);
    bool addressOk = true;
    if (!criteria.addressPrefix.empty() &&
        device.address.compare(0, criteria.addressPrefix.size(), criteria.addressPrefix) != 0) {
        addressOk = false;
        if (logging)
            m_logger->debug(L"Device: " + device.address + L" doesn't meet BT search criteria for address: " +
                            criteria.addressPrefix);
    }
    bool serviceOk = true;
    if (criteria.service != 0) {
        // The lock order is m_searchLock, held by findDevices, then m_mutex. Code that holds
        // m_mutex must therefore not start a search, or the two threads could block each other.
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        serviceOk = OmbraConnectionHelper::deviceHasService(m_logger, *m_stack, address,
                                                            serviceClassOf(criteria.service));
        if (!serviceOk && logging)
            m_logger->debug(L"Device: " + device.address + L" doesn't meet BT search criteria for service.");
    }
    bool nameOk = criteria.names.empty();
    for (const std::wstring& prefix : criteria.names) {
        // One matching prefix is enough. "Head" accepts "Headset 5" but not "Hea", since a name
        // shorter than the prefix compares unequal.
        if (device.name.compare(0, prefix.size(), prefix) == 0) {
            nameOk = true;
            break;
        }
        if (logging)
            m_logger->debug(L"Device: " + device.address +
                            L" doesn't meet BT search criteria for device name: " + prefix);
    }
    return addressOk && serviceOk && (nameOk || device.name.empty());
}

uint32_t MsBluetoothMgmtServiceImpl::findDevices(const BtSearchCriteria& criteria,
                                                 BluetoothSearchListenerV1& listener) {
    // A second caller waits here until the running search is over. The listener is called with
    // this non-recursive lock held, so it must not call findDevices itself.
    std::lock_guard<std::mutex> search(m_searchLock);
    const bool logging = isLoggingOn(m_logger);
    // Within the spacing the full 3000 ms are slept, not just the remainder: with a last start at
    // 10000 and a call at 11000, the search starts at about 14000. The first search has no last
    // start and does not wait.
    if (m_lastSearchStart && m_clock.nowMs() - *m_lastSearchStart < SEARCH_SPACING_MS)
        m_clock.sleepMs(SEARCH_SPACING_MS);
    m_lastSearchStart = m_clock.nowMs();
    {
        std::lock_guard<std::mutex> state(m_searchStateLock);
        m_cancel = false;
        m_searchIdle.reset();
    }
    // Declared after the m_searchLock guard and so destroyed before it: the idle event is set
    // before the next search can reset it. Being set up ahead of the range check, it also covers
    // the exception thrown there.
    SearchEnd end([this] { endSearch(); });

    if (criteria.inquiryTimeout < 1 || criteria.inquiryTimeout > 60) {
        if (logging)
            m_logger->error(L"findDevices - inquiryTimeoutparameter outside legal range of 1..60");
        throw std::invalid_argument("inquiryTimeout parameter outside legal range");
    }
    listener.onSearchStarted();

    Matches matches;
    if (logging)
        m_logger->debug(L"Initializing Bluetooth query.");
    int error = 0;
    std::shared_ptr<Bt::BtInquiry> inquiry = m_stack->beginInquiry(criteria.inquiryTimeout, error);
    if (!inquiry) {
        if (logging) {
            m_logger->warn(L"WSALookupFailed with err code: " + std::to_wstring(error));
            m_logger->warn(L"Could not initBluetooth query. Exiting search");
        }
        // A query that cannot start is reported through the listener and a count of 0, whereas a
        // failure later in the loop is also thrown.
        listener.onSearchFailed(matches);
        return 0;
    }
    {
        std::lock_guard<std::mutex> state(m_searchStateLock);
        // Storing the inquiry before reading m_cancel closes the gap with stopFind, which sets the
        // flag and copies the inquiry under the same lock: either it finds the inquiry here, or
        // the check below sees its flag.
        m_inquiry = inquiry;
    }
    // A stopFind that came before the inquiry existed had nothing to cancel yet.
    if (m_cancel)
        inquiry->cancel();

    for (;;) {
        Bt::BtInquiryResult result;
        Bt::BtInquiry::Step step;
        try {
            step = inquiry->next(result);
        } catch (const Bt::BtStackError& e) {
            if (logging)
                m_logger->error(DidaruzuDovodoro::OSIL::withOsReason(
                    L"Unknown error for WSALookupServiceNext: " + std::to_wstring(e.code()),
                    {e.code(), e.path()}));
            // The listener receives the matches found so far before the exception leaves; the
            // guard then ends the search.
            listener.onSearchFailed(matches);
            throw WsaLookupServiceNextException(e.code());
        }
        if (step == Bt::BtInquiry::Step::NoMore) {
            if (logging)
                m_logger->warn(L"OS has declared BT search complete");
        } else if (step == Bt::BtInquiry::Step::Cancelled) {
            if (logging)
                m_logger->debug(L"OS has detected a manual search cancellation.");
        } else {
            BtDeviceRecord device;
            device.address = Audio::btAddressToText(result.address);
            device.colonAddress = Audio::btAddressToColonText(result.address);
            try {
                device.name = DidaruzuDovodoro::OSIL::widen(result.name);
            } catch (const std::exception&) {
                device.name.clear(); // not UTF-8: reported as nameless
            }
            if (device.name.empty()) {
                if (logging)
                    m_logger->debug(L"Headset DeviceName is empty.Creating DeviceName from BT Address.");
                // The criteria are checked against this generated name, which begins with a space.
                device.name = L" " + device.address;
            }
            if (matchesCriteria(criteria, device, result.address)) {
                if (logging)
                    m_logger->info(L"Added device: " + device.address + L" named: " + device.name +
                                   L" to list of matches");
                matches.push_back(device);
                listener.onDeviceFound(device);
            } else if (logging) {
                m_logger->info(L"Device: " + device.address + L" named: " + device.name +
                               L" failed to match search criteria. Continuing");
            }
        }
        // With a limit of 2, the second match ends the loop without asking the stack for another
        // device.
        if (matches.size() == criteria.maxMatches) {
            if (logging)
                m_logger->info(L"Reached search criteria limit of: " + std::to_wstring(matches.size()) +
                               L" stopping search.");
            break;
        }
        // A device that arrives together with a cancellation is still checked and reported before
        // the loop ends here.
        if (step != Bt::BtInquiry::Step::Result || m_cancel)
            break;
    }

    // The flag set by stopFind decides the closing report, not the last step: a Cancelled step
    // without that flag is reported as complete.
    if (m_cancel) {
        if (logging)
            m_logger->info(L"Client cancelled find in progress");
        listener.onSearchCancelled(matches);
    } else {
        if (logging)
            m_logger->info(L"Client search complete");
        listener.onSearchComplete(matches);
    }
    return static_cast<uint32_t>(matches.size());
}

void MsBluetoothMgmtServiceImpl::stopFind(int seconds) {
    const bool logging = isLoggingOn(m_logger);
    std::shared_ptr<Bt::BtInquiry> inquiry;
    {
        std::lock_guard<std::mutex> state(m_searchStateLock);
        if (m_searchIdle.waitForSingle(0)) {
            if (logging)
                m_logger->debug(L"No headset search in progress... No need to stop");
            return;
        }
        m_cancel = true;
        // The copy keeps the inquiry alive for the cancel call below, which runs outside the lock,
        // even if endSearch drops the member meanwhile.
        inquiry = m_inquiry;
    }
    if (inquiry) {
        if (logging)
            m_logger->debug(L"stopFind(), cancelling in-progress search");
        const int result = inquiry->cancel();
        if (logging) {
            if (result != 0)
                m_logger->info(L"stopFind lookup service end call failed. Err: " + std::to_wstring(result));
            else
                m_logger->debug(L"stopFind(), successfully cancelled in-progress search");
        }
    }
    // Zero or negative seconds only poll the idle event; 2 waits up to 2000 ms. Running out of
    // time is logged, and the search may then still be going on.
    const uint32_t waitMs = seconds > 0 ? static_cast<uint32_t>(seconds) * 1000u : 0u;
    if (m_searchIdle.waitForSingle(waitMs)) {
        if (logging)
            m_logger->info(L"Successfully stopped search");
    } else if (logging) {
        m_logger->warn(L"Search stop exceeded time limit... Giving up");
    }
}

} // namespace BluetoothMgmt
