// Fixture of the pairing, comm-port and printer families: the process's private data root and
// registry (the registry's connection outlives a test, so each test starts from an emptied
// device-specific key and configuration instead of a root of its own), the module object over the
// test's record, the voice client's configuration and the recording fakes.
#pragma once

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/bridge/tests/BridgeTestSupport.h"
#include "LoadableModules/VextrelIPM/bridge/tests/CommFakes.h"
#include "testing/support/TestDataRoot.h"

#include <memory>
#include <string>

namespace bridgetest {

class CommBridgeTest : public BridgeTest {
protected:
    void SetUp() override {
        DidaruzuDovodoro::OSIL::regDeleteTree(DidaruzuDovodoro::OSIL::HKEY_LOCAL_MACHINE,
                                              VextrelApplication::VextrelInProcessModule::DEVICE_CONFIG_KEY);
        getConfigMgr()->deleteAllSources();
        BridgeTest::SetUp();
        VextrelApplication::acquireModule();
    }
    void TearDown() override {
        VextrelApplication::releaseModule();
        BridgeTest::TearDown();
    }

    // The comm services, Bluetooth and serial ports in the record.
    void attachCommServices() {
        record->commChannelMgmtService = registry;
        record->commChannelMgmtCfgService = registry;
        record->serialPortMgmtService = serialPorts;
        record->bluetoothMgmtService = bluetooth;
    }

    // The above, and Bluetooth supported ("Bluetooth.Supported") with the headset pairing service.
    void attachBluetoothSupport() {
        attachCommServices();
        record->environmentService = environment;
        record->ombraPairingService = pairing;
        environment->set(L"Bluetooth.Supported", L"true");
    }

    // A configuration parameter in one of the nine sources (1 the management server's).
    static void setParam(int source, const std::wstring& name, const std::wstring& value) {
        ASSERT_GE(getConfigMgr()->setParamValue(source, name, value), 0)
            << DidaruzuDovodoro::OSIL::narrow(name);
    }
    static void deleteParam(int source, const std::wstring& name) {
        getConfigMgr()->deleteParam(source, name.c_str());
    }
    // A value of the device-specific registry key, or "<none>".
    static std::wstring registryValue(const std::wstring& name) {
        std::wstring value;
        return VextrelApplication::VextrelInProcessModule::readDeviceConfigRegistryValue(name, value)
                   ? value
                   : L"<none>";
    }
    static void setRegistryValue(const std::wstring& name, const std::wstring& value) {
        ASSERT_TRUE(VextrelApplication::VextrelInProcessModule::writeDeviceConfigRegistryValue(name, value));
    }

    const testsupport::TestDataRoot& root = testsupport::processDataRoot();
    std::shared_ptr<FakeChannelRegistry> registry = std::make_shared<FakeChannelRegistry>();
    std::shared_ptr<FakeSerialPorts> serialPorts = std::make_shared<FakeSerialPorts>();
    std::shared_ptr<FakeBluetooth> bluetooth = std::make_shared<FakeBluetooth>();
    std::shared_ptr<FakeHeadsetPairing> pairing = std::make_shared<FakeHeadsetPairing>();
    std::shared_ptr<FakePan> pan = std::make_shared<FakePan>();
    std::shared_ptr<FakeCharger> charger = std::make_shared<FakeCharger>();
    std::shared_ptr<FakeMaintenance> maintenance = std::make_shared<FakeMaintenance>();
};

} // namespace bridgetest
