// Phases of the Bluetooth management module and the choice of its stack.
#include "LoadableModules/BluetoothMgmt/BluetoothMgmtModule.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "DidaruzuDovodoro/ServiceDirectory/ServiceDirectoryV1.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/DataRoot.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/FileSystem.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "Main/Environment/EnvironmentConfigServiceV1.h"

#include <cstdlib>
#include <stdexcept>

using DidaruzuDovodoro::Logger;
namespace OSIL = DidaruzuDovodoro::OSIL;

namespace BluetoothMgmt {

namespace {

// The configuration manager's value, else the environment variable's; empty when neither.
std::string setting(const wchar_t* name, const char* variable) {
    // The manager's value counts when the lookup succeeds and gives some text. Otherwise control
    // falls through to the environment variable, so an empty entry does not hide it.
    if (const auto manager = getConfigMgr()) {
        std::wstring value;
        if (manager->getStringParam(name, value) == CONFIG_SUCCESS && !value.empty())
            return OSIL::narrow(value);
    }
    const char* value = std::getenv(variable);
    // getenv answers null for an unset variable, and a std::string must not be built from null.
    return value ? std::string(value) : std::string();
}

// The choice is made at once, so a bad configuration throws from here, while the stack itself is
// created when the service calls the lambda. The lambda holds its own copy of the choice and stays
// valid after this function returns.
std::shared_ptr<MsBluetoothMgmtServiceImpl> serviceOnChosenStack(std::shared_ptr<Logger> logger) {
    const BtStackChoice choice = chooseBtStack();
    BRONTHEIM_LOG(
        logger, info,
        L"Bluetooth stack: " + OSIL::widen(choice.kind) +
            (choice.simDeviceFile.empty() ? L"" : L" devices from " + OSIL::widen(choice.simDeviceFile)));
    return std::make_shared<MsBluetoothMgmtServiceImpl>(std::move(logger), [choice] {
        return DidaruzuDovodoro::Platform::Bluetooth::createBtStack(choice.kind, choice.simDeviceFile);
    });
}

} // namespace

BtStackChoice chooseBtStack() {
    BtStackChoice choice;
    choice.kind = setting(L"BluetoothStack", "BRONTHEIM_BT_STACK");
    if (choice.kind.empty())
        choice.kind = "bluez";
    // Another kind goes back as it stands, without a device file; the name is not checked here.
    if (choice.kind != "sim")
        return choice;
    const std::string file = setting(L"BluetoothSimDeviceFile", "BRONTHEIM_BT_SIM_DEVICE_FILE");
    if (file.empty())
        throw std::runtime_error("The simulated Bluetooth stack needs BluetoothSimDeviceFile");
    // Trailing slashes go before the join, as from "/data//" to "/data". The size check keeps a
    // root of "/" from becoming empty and failing the test below.
    std::string root = OSIL::getDataRootPath();
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (root.empty())
        throw std::runtime_error("No data root for BluetoothSimDeviceFile");
    choice.simDeviceFile = OSIL::joinConfined(root, file);
    return choice;
}

BluetoothMgmtModule::BluetoothMgmtModule() : m_createService(&serviceOnChosenStack) {}

BluetoothMgmtModule::BluetoothMgmtModule(ServiceFactory createService)
    : m_createService(std::move(createService)) {}

// Covers a module destroyed without shutdown(), which otherwise leaves m_service empty, so that
// nothing is shut down twice.
BluetoothMgmtModule::~BluetoothMgmtModule() {
    if (m_service)
        m_service->shutdown();
}

// Has to run before registerServices and initialize, which just warn and return while m_service is
// empty.
void BluetoothMgmtModule::setupEnvironment(
    std::shared_ptr<DidaruzuDovodoro::EnvironmentConfigServiceV1>& environment) {
    const auto& logger = getLogger();
    if (!logger)
        throw std::runtime_error("BluetoothMgmtModule::setupEnvironment : Cannot get logger");
    std::shared_ptr<Logger> child = logger->getSubLogger(L"BluetoothMgmtSvc");
    try {
        m_service = m_createService(child ? child : logger);
    } catch (const BluetoothMgmtServiceV1::BluetoothNotSupported&) {
        // Missing Bluetooth support is no failure for the caller: the module goes on without a
        // service and the later phases skip their work. Other exceptions, such as those from
        // chooseBtStack, reach the caller.
        m_service.reset();
    }
    if (m_service)
        m_service->publishCapabilities(environment);
    else
        BRONTHEIM_LOG(logger, error, L"Could not create mgmt service");
}

void BluetoothMgmtModule::configure(const std::map<std::wstring, std::wstring>&) {}

void BluetoothMgmtModule::registerServices() {
    const auto& logger = getLogger();
    if (!m_service) {
        BRONTHEIM_LOG(logger, warn, L"No valid Bluetooth Mgmt service. Not registering");
        return;
    }
    if (const auto& directory = getServiceDirectory())
        directory->registerService(BluetoothMgmtServiceV1::REGISTRATION_NAME, m_service);
}

void BluetoothMgmtModule::initialize() {
    const auto& logger = getLogger();
    if (!m_service) {
        BRONTHEIM_LOG(logger, warn, L"No Bluetooth Mgmt Svc... Can't initialize");
        return;
    }
    if (const auto& directory = getServiceDirectory())
        m_service->registerChannels(directory);
    else
        BRONTHEIM_LOG(logger, warn,
                      L"Cannot acquire the service directory. cannot provide BT svc with the comm chan svc");
}

// The service leaves the directory before it is shut down, so that it cannot be looked up there
// while it is stopping. Dropping the pointer at the end makes a second call return at once.
void BluetoothMgmtModule::shutdown() {
    if (!m_service)
        return;
    if (const auto& directory = getServiceDirectory())
        directory->deregisterService(m_service);
    else
        BRONTHEIM_LOG(getLogger(), warn, L"Unable to de-register as No service directory available");
    m_service->shutdown();
    m_service.reset();
}

} // namespace BluetoothMgmt
