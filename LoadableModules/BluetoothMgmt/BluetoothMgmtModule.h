// The module object of NUVOM_BluetoothMgmt: creates the Bluetooth management service on the
// chosen stack, publishes its capabilities and registers it as "BluetoothManagmentServiceV1".
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"
#include "LoadableModules/BluetoothMgmt/MsBluetoothMgmtServiceImpl.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace BluetoothMgmt {

// Which stack the service works on.
struct BtStackChoice {
    std::string kind;          // "bluez" or "sim"
    std::string simDeviceFile; // for "sim": the device file, inside the data root
};

// ConfigMgr's "BluetoothStack", else $BRONTHEIM_BT_STACK; unset: "bluez". "sim" takes its device
// file from ConfigMgr's "BluetoothSimDeviceFile", else $BRONTHEIM_BT_SIM_DEVICE_FILE, a path
// relative to the data root (throws std::runtime_error when missing, std::invalid_argument when
// it leaves the data root).
BtStackChoice chooseBtStack();

class BluetoothMgmtModule : public DidaruzuDovodoro::InProcessModule {
public:
    // Creates the service with the module's child logger.
    using ServiceFactory =
        std::function<std::shared_ptr<MsBluetoothMgmtServiceImpl>(std::shared_ptr<DidaruzuDovodoro::Logger>)>;

    // The service on the stack chooseBtStack names.
    BluetoothMgmtModule();
    explicit BluetoothMgmtModule(ServiceFactory createService);
    ~BluetoothMgmtModule() override;

    void
    setupEnvironment(std::shared_ptr<DidaruzuDovodoro::EnvironmentConfigServiceV1>& environment) override;
    void configure(const std::map<std::wstring, std::wstring>& configItems) override;
    void registerServices() override;
    void initialize() override;
    void shutdown() override;

    const std::shared_ptr<MsBluetoothMgmtServiceImpl>& getService() const { return m_service; }

private:
    ServiceFactory m_createService;
    std::shared_ptr<MsBluetoothMgmtServiceImpl> m_service;
};

} // namespace BluetoothMgmt
