// The headset's service contracts: a pairing listener written against the older operation names
// still hears what the service calls under the contract's names.
#include "LoadableModules/OmbraAudio/include/OmbraPairingServiceV1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using DidaruzuDovodoro::Audio::OmbraPairingListenerV1;
using DidaruzuDovodoro::Audio::OmbraPairingServiceV1;

namespace {

class OlderNamesListener : public OmbraPairingListenerV1 {
public:
    virtual ~OlderNamesListener() = default;
    void pairingStatusChanged(uint32_t code) override { calls.push_back("status " + std::to_string(code)); }
    void pairingInfoUpdated() override { calls.push_back("firmware"); }
    std::vector<std::string> calls;
};

class ContractNamesListener : public OmbraPairingListenerV1 {
public:
    virtual ~ContractNamesListener() = default;
    void onStatusChange(int32_t status) override { calls.push_back("status " + std::to_string(status)); }
    std::vector<std::string> calls;
};

TEST(OmbraPairingListener, ContractCallsReachEitherNaming) {
    OlderNamesListener older;
    OmbraPairingListenerV1& asOlder = older;
    asOlder.onStatusChange(OmbraPairingServiceV1::PAIRING_STATUS_CONNECTING);
    asOlder.onFirmwareInfo();
    asOlder.onStatusChange(OmbraPairingServiceV1::PAIRING_STATUS_CONNECTED);
    EXPECT_EQ((std::vector<std::string>{"status 103", "firmware", "status 104"}), older.calls);

    ContractNamesListener current;
    OmbraPairingListenerV1& asCurrent = current;
    asCurrent.onStatusChange(OmbraPairingServiceV1::PAIRING_STATUS_UNPAIRED);
    asCurrent.onFirmwareInfo(); // the default does nothing
    EXPECT_EQ((std::vector<std::string>{"status 101"}), current.calls);
}

} // namespace
