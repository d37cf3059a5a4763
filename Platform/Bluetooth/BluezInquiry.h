// A device inquiry on the adapter through the kernel's HCI inquiry, run on a worker thread so
// that next() yields its results and cancel() from another thread ends it at once.
#pragma once

#include "Platform/Bluetooth/BtStack.h"

#include <memory>
#include <string>
#include <vector>

namespace DidaruzuDovodoro::Platform::Bluetooth {

// The HCI calls an inquiry makes (the adapter's in use; a test supplies its own). inquire and
// readName run on the inquiry's worker, cancelInquiry on the thread that cancels.
class BluezHciOps {
public:
    virtual ~BluezHciOps() = default;
    // Blocks for the inquiry's length (or until cancelInquiry): 0 with the devices found, or
    // an errno value.
    virtual int inquire(int lengthUnits, std::vector<BtAddr>& found) = 0;
    // The remote name; false when the device does not tell it.
    virtual bool readName(BtAddr address, std::string& name) = 0;
    // Inquiry_Cancel. Returns 0 or an errno value.
    virtual int cancelInquiry() = 0;
};

// Null with error set when the stack refuses: no adapter (hci_get_route), the adapter down
// (ENETDOWN) or an HCI socket that cannot be opened (its errno).
std::shared_ptr<BtInquiry> beginBluezInquiry(int lengthUnits, int& error);

// The inquiry over the given calls; lengthUnits is clamped to the HCI range 1..48.
std::shared_ptr<BtInquiry> startBluezInquiry(std::shared_ptr<BluezHciOps> hci, int lengthUnits);

} // namespace DidaruzuDovodoro::Platform::Bluetooth
