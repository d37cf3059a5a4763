// Service "BluetoothPanManagmentServiceV1" (spelled so): the Bluetooth personal-area network over
// which a display is connected to the terminal.
#pragma once

#include "DidaruzuDovodoro/Audio/BtAddress.h"
#include "DidaruzuDovodoro/ServiceDirectory/Service.h"
#include "LoadableModules/BluetoothMgmt/include/BluetoothEventListenerV1.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One connection as the service reports it.
struct PanConnectionInfo {
    enum Role : int32_t { ROLE_INITIATOR = 0, ROLE_LISTENER = 1 };
    // 3 and 4 are reported as disconnected.
    enum State : int32_t { STATE_DISCONNECTED = 0, STATE_SEARCHING = 1, STATE_CONNECTED = 2 };

    DidaruzuDovodoro::Audio::BtAddress address;
    std::wstring name;
    int32_t role = ROLE_INITIATOR;
    int32_t state = STATE_DISCONNECTED;
    int32_t reserved = 0;
};

class BluetoothPanMgmtServiceV1 : public virtual DidaruzuDovodoro::Service {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"BluetoothPanManagmentServiceV1";

    // The listener also receives the PAN's status changes.
    virtual void registerListener(std::shared_ptr<BluetoothEventListenerV1> listener) = 0;
    virtual void unregisterListener(std::shared_ptr<BluetoothEventListenerV1> listener) = 0;
    virtual bool createConnection(const DidaruzuDovodoro::Audio::BtAddress& address, const std::wstring& name,
                                  int32_t role) = 0;
    virtual void deleteConnection(const PanConnectionInfo& connection) = 0;
    virtual void getConnections(std::vector<PanConnectionInfo>& connections) = 0;
    virtual void enable() = 0;
    virtual void disable() = 0;
};
