// The simulated Bluetooth stack: devices from a device file (SimDeviceFile.h), RFCOMM links over
// loopback TCP. A connecting socket first sends one line naming the local adapter
// ("0017E9000001\n"); an accepted socket reads that line from its peer so peerAddress() answers
// it. Published records go to a state file (JSON, rewritten atomically):
//   { "localAddress": "0017E9000001",
//     "records": [ { "channel": 1, "port": 40123,
//                    "serviceClass": "00001101-0000-1000-8000-00805F9B34FB",
//                    "record": "35..." } ] }                  the record's bytes in hex
// The state file is the device file's "stateFile" (inside the device file's folder), else
// "<device file stem>.state.json" beside it.
#pragma once

#include "Platform/Bluetooth/BtStack.h"
#include "Platform/Bluetooth/SimDeviceFile.h"

#include <memory>
#include <string>

namespace DidaruzuDovodoro::Platform::Bluetooth {

namespace sim {
struct Shared;
}

class SimBtStack : public BtStack {
public:
    // Reads the device file and writes an empty state file. Throws BtStackError (EINVAL for a
    // device file that cannot be used, with the reason; the errno of a failed write).
    explicit SimBtStack(const std::string& deviceFile);
    ~SimBtStack() override;

    const std::string& statePath() const;
    const SimDeviceConfig& config() const;

    std::string kind() const override;
    std::shared_ptr<BtInquiry> beginInquiry(int lengthUnits, int& error) override;
    bool hasService(BtAddr address, const Uuid128& serviceClass) override;
    std::unique_ptr<BtSocket> createSocket(int& error) override;
    std::shared_ptr<BtNetworkEvent> createNetworkEvent(int& error) override;
    std::shared_ptr<BtServiceRecord> publishRecord(const std::vector<uint8_t>& record,
                                                   const Uuid128& serviceClass, int channel,
                                                   int& error) override;
    int removeRecord(const std::shared_ptr<BtServiceRecord>& record) override;
    std::unique_ptr<BtAuthRegistration> registerAuthentication(BtAddr address, const std::string& pin,
                                                               int& error) override;

private:
    std::shared_ptr<sim::Shared> m_shared;
};

// How long an accepted socket waits for its peer's address line.
constexpr int SIM_PREFACE_WAIT_MS = 250;
// How long a connect waits for the loopback peer to take the link.
constexpr int SIM_CONNECT_WAIT_MS = 2000;

} // namespace DidaruzuDovodoro::Platform::Bluetooth
