// Comm-port allocation: port arbitration between the comm clients, channel creation and binding,
// and the Bluetooth and headset manual-pairing switches.
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_CommPorts.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/StringUtils.h"
#include "LoadableModules/BluetoothMgmt/include/BluetoothMgmtServiceV1.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelMgmtCfgServiceV1.h"
#include "LoadableModules/CommChannelMgr/include/CommChannelMgmtServiceV1.h"
#include "LoadableModules/OmbraAudio/include/OmbraPairingServiceV1.h"
#include "LoadableModules/SerialPortAppender/include/SerialPortAppenderServiceV1.h"
#include "LoadableModules/SerialPortMgr/include/SerialPortMgmtServiceV1.h"
#include "LoadableModules/SerialPrinter/include/PrintInterfaceServiceV1.h"
#include "LoadableModules/SerialScanner/include/SerialScannerInterfaceServiceV1.h"
#include "LoadableModules/VextrelIPM/VextrelInProcessModule.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_CommClients.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Headset.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Language.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Maintenance.h"
#include "LoadableModules/VextrelIPM/outside/BluetoothPanMgmtServiceV1.h"
#include "LoadableModules/VextrelIPM/outside/PelterdockConfigServiceV1.h"
#include "LoadableModules/VextrelIPM/outside/TrainingServiceV2.h"

#include <cwctype>
#include <mutex>
#include <set>

namespace VextrelApplication::Bridge {

namespace {

// Allocations run one at a time. Recursive: a service called during an allocation may report an
// event whose handler allocates again on the same thread.
std::recursive_mutex& commPortMutex() {
    // A function-local static is built on first use, and the language makes that first use
    // thread-safe, so it works even if a call arrives before this file's other statics are set up.
    static std::recursive_mutex mutex;
    return mutex;
}

// The configuration rule of the two Bluetooth switches: true unless the parameter exists and is
// not "true" (any case).
bool wantedSwitch(const wchar_t* parameter) {
    std::wstring value;
    if (!VextrelInProcessModule::getModuleConfigString(parameter, value))
        return true;
    // The comparison covers "true" only, so "TRUE" turns the switch on while "1" or an empty value
    // turns it off.
    return DidaruzuDovodoro::OSIL::equalsNoCase(value, L"true");
}

// Indexed by the Bluetooth proxy type in QXLD_ResetBluetoothConfig, so the order must stay in step
// with the type numbers in createPortChannel: 0 is bt_scan and "Barcode", 1 is bt_print and
// "Printer", 2 is bt_headset and "Headset".
const wchar_t* const BT_PROXY_CLIENTS[] = {L"Barcode", L"Printer", L"Headset", L"Rfid"};

} // namespace

// The length test comes first, so the three index reads and back() never touch a string that is
// too short. Any three letters pass, not only "COM".
bool isSerialPortName(const std::wstring& port) {
    if (port.size() < 4 || !std::iswalpha(port[0]) || !std::iswalpha(port[1]) || !std::iswalpha(port[2]))
        return false;
    size_t end = port.size();
    if (port.back() == L':')
        --end;
    // For "COM10:" the size is 6, end drops to 5 and digits is 2, so it passes. For "TCP:" end is
    // 3 and digits is 0, which is what keeps the network port from counting as serial.
    const size_t digits = end - 3;
    if (digits < 1 || digits > 3)
        return false;
    for (size_t i = 3; i < end; ++i)
        if (!std::iswdigit(port[i]))
            return false;
    return true;
}

// Serves both as the port behind "red" and as the last fallback for the debug client in
// assignCommPorts.
std::wstring defaultDebugPort() {
    return L"COM1:";
}

// Turns the configured word into the spelling the rest of the allocation compares exactly. Colour
// names, "network_print" and "usb" match in any case; text that matches nothing is passed on
// unchanged, "bt_rfid" included.
std::wstring mapPhysicalPort(const std::wstring& configured) {
    if (DidaruzuDovodoro::OSIL::equalsNoCase(configured, L"red"))
        return defaultDebugPort();
    if (DidaruzuDovodoro::OSIL::equalsNoCase(configured, L"blue"))
        return L"COM2:";
    if (DidaruzuDovodoro::OSIL::equalsNoCase(configured, L"network_print"))
        return L"TCP:";
    for (const wchar_t* kind : {L"bt_scan", L"bt_print", L"bt_headset"}) {
        if (DidaruzuDovodoro::OSIL::equalsNoCase(configured, kind)) {
            // Returns the table's lower-case spelling, not the configured one: "BT_Print" becomes
            // "bt_print", which createPortChannel and the set of used ports then match exactly.
            if (QXLD_IsBluetoothSupported())
                return kind;
            log(LogLevel::Warn, L"Ignoring physical port: ", kind, L" as BT is not supported");
            return L"";
        }
    }
    // An empty result means the client takes part in no port arbitration.
    if (DidaruzuDovodoro::OSIL::equalsNoCase(configured, L"usb"))
        return L"";
    return configured;
}

std::wstring commClientPort(int index) {
    // The index is checked while still signed; -1 converted to unsigned first would turn into a
    // very large number.
    if (index < 0 || index >= int(COMM_CLIENT_COUNT)) {
        log(LogLevel::Error, L"Invalid comm client: ", index);
        return L"";
    }
    // Reads the device registry, not the configuration, so a changed setting shows here only after
    // syncCommClientSettings has mirrored it. A missing value yields "", the same as no port.
    std::wstring value;
    if (!VextrelInProcessModule::readDeviceConfigRegistryValue(commClientName(unsigned(index)) + L"Port",
                                                               value))
        return L"";
    return mapPhysicalPort(value);
}

// Returns a weak pointer and drops its own reference on return, so the result stays usable only
// while the service that made the channel keeps it. Callers test expired() to learn whether a
// channel exists.
std::weak_ptr<CommChannelV1> createPortChannel(const std::wstring& port) {
    const auto api = currentRecord();
    if (port.empty() || !api)
        return {};
    std::shared_ptr<CommChannelV1> channel;
    int proxyType = -1;
    if (port == L"bt_scan")
        proxyType = 0;
    else if (port == L"bt_print")
        proxyType = 1;
    else if (port == L"bt_headset")
        proxyType = 2;
    else if (port == L"TCP:")
        return {};

    // Bluetooth kinds go to the Bluetooth service by number, serial names to the serial port
    // manager. "TCP:" has already returned without a warning, since no channel is made for it
    // here; a name that fits neither branch, such as "bt_rfid", ends in the warning below.
    if (proxyType >= 0) {
        if (const auto bluetooth = api->bluetoothMgmtService.lock()) {
            const auto created = bluetooth->createCommChannel(proxyType);
            channel = created;
            int menu = 0;
            // Auto-connect is turned off only for the printer, and only when the connection menu
            // parameter exists and equals 1; a missing parameter leaves the channel as created.
            if (proxyType == 1 && currentModule() &&
                VextrelInProcessModule::getModuleConfigInt(L"BluetoothPrinterConnectionMenuEnable", menu,
                                                           moduleLogger(*api)) &&
                menu == 1) {
                if (created) {
                    log(*api, LogLevel::Info, L"Disabling AutoConnect for the printer");
                    created->setAutoConnect(false);
                } else {
                    log(*api, LogLevel::Info, L"Error disabling AutoConnect for the printer");
                }
            }
        }
    } else if (isSerialPortName(port)) {
        if (const auto serial = api->serialPortMgmtService.lock())
            channel = serial->getOrCreatePort(port).lock();
    }
    if (!channel)
        log(*api, LogLevel::Warn, L"Failed to create:", port);
    return channel;
}

// Collects the client's mirrored settings and hands them to its channel in one call. Settings
// without a registry value are left out of the map, not passed as empty text.
void configureCommChannel(const std::wstring& client, std::shared_ptr<CommChannelMgmtServiceV1> service) {
    if (!service)
        return;
    const auto channel = service->getCommChannel(client).lock();
    if (!channel)
        return;
    CommChannelConfig settings;
    for (const auto& setting : channelSettingNames()) {
        std::wstring value;
        if (!VextrelInProcessModule::readDeviceConfigRegistryValue(client + setting, value))
            continue;
        // The registry mirrors only a digest of the PIN; the channel gets it from the configuration.
        if (setting == SECURITY_PIN_SETTING &&
            !VextrelInProcessModule::getModuleConfigString(client + setting, value))
            continue;
        settings[setting] = value;
    }
    // With nothing collected, the channel keeps the configuration it has.
    if (!settings.empty())
        channel->setConfig(settings);
}

// Hands out ports first come, first served, so the order of the blocks is the priority: headset,
// serial configuration, training, RFID, barcode, printer, debug. If Barcode and Printer both name
// COM2:, Barcode gets it and Printer ends with "". Callers hold commPortMutex, as two runs at once
// could send competing mappings.
PortAssignment assignCommPorts() {
    const auto api = currentRecord();
    if (!api)
        return {};
    const auto config = api->commChannelMgmtCfgService.lock();
    if (!config)
        return {};

    std::set<std::wstring> used;
    std::wstring ports[COMM_CLIENT_COUNT];
    const bool maintenance = QXLD_IsMaintModeActive();
    // Marking the Bluetooth names as taken in maintenance mode makes every later insert of them
    // fail, so the RFID, barcode and printer clients get no Bluetooth port.
    if (maintenance)
        used.insert({L"bt_scan", L"bt_print", L"bt_headset", L"bt_rfid"});

    const std::wstring headset = commClientPort(COMM_CLIENT_HEADSET);
    if (!headset.empty()) {
        // The insert's result is ignored, so the maintenance reservation doesn't stop the headset.
        // Its channel goes straight to the pairing service, which is why it has no entry in the
        // returned assignment.
        used.insert(headset);
        if (const auto pairing = api->ombraPairingService.lock()) {
            const auto channel = createPortChannel(headset);
            if (channel.expired())
                log(*api, LogLevel::Warn, L"Warning! no headset comm channel could be created");
            else
                pairing->setCommChannel(channel);
        } else {
            log(*api, LogLevel::Warn, L"Attempted to create headset CommChannel, but no Ombra service");
        }
    }

    // Needs both the service and maintenance mode. It runs before the ordinary clients so that
    // COM1: is still free, unless the headset is configured on it.
    if (!api->pelterdockConfigService.expired() && maintenance) {
        if (used.count(L"COM1:")) {
            log(*api, LogLevel::Warn, L"Physical port: ", L"COM1:",
                L"Is already in use. Can't give it to serial cfg");
        } else {
            ports[COMM_CLIENT_SERIAL_CONFIG] = L"COM1:";
            used.insert(L"COM1:");
        }
    }

    if (api->trainingStarted) {
        const std::wstring port = commClientPort(COMM_CLIENT_TRAIN_DEVICE);
        if (used.count(port)) {
            log(*api, LogLevel::Warn, L"Physical port: ", port,
                L"Is already in use. Can't give it to training service.");
        } else {
            log(*api, LogLevel::Info, L"Training service given access to physical port: ", port);
            ports[COMM_CLIENT_TRAIN_DEVICE] = port;
            used.insert(port);
        }
    }

    for (const unsigned index : {COMM_CLIENT_RFID, COMM_CLIENT_BARCODE, COMM_CLIENT_PRINTER}) {
        const std::wstring port = commClientPort(int(index));
        // insert() reports whether the name was new, so testing and reserving are one step. An
        // empty port may be refused as a duplicate too, which changes nothing because the entry is
        // already empty.
        if (used.insert(port).second)
            ports[index] = port;
    }

    // The port is looked up in three steps: the client's registry value, then the environment
    // value, then the red port. From here on debug is never empty.
    std::wstring debug = commClientPort(COMM_CLIENT_DEBUG);
    if (debug.empty())
        getEnvironmentValue(*api, L"Device.DefaultDebugCommChannel", debug);
    if (debug.empty()) {
        log(*api, LogLevel::Warn, L"Debug logging defaulting to Red port");
        debug = defaultDebugPort();
    }
    std::wstring serialOut;
    // Only a parameter that exists and is exactly "0" switches debug output off; a missing one
    // leaves it on.
    const bool debugOff =
        VextrelInProcessModule::getModuleConfigString(L"DebugSerOutEnabled", serialOut) && serialOut == L"0";
    if (!debugOff) {
        if (used.insert(debug).second)
            ports[COMM_CLIENT_DEBUG] = debug;
    }

    // A serial port whose channel cannot be made (no serial port manager, or no such device) is
    // left out: the manager refuses a whole mapping that names a port it does not have, and one
    // missing port must not keep the other clients from theirs.
    PortAssignment result;
    for (unsigned index = 0; index < COMM_CLIENT_COUNT; ++index) {
        if (index == COMM_CLIENT_HEADSET)
            continue;
        // The call also creates the channels, so it must run for each port. An expired result
        // alone isn't enough to drop a port: "TCP:" has no channel here by design and stays in the
        // mapping, as does a Bluetooth kind.
        if (createPortChannel(ports[index]).expired() && isSerialPortName(ports[index])) {
            log(*api, LogLevel::Info, commClientName(index), L" left without a port: no channel for ",
                ports[index]);
            ports[index].clear();
        }
        // Clients without a port are still entered, with "", so the mapping names all seven and
        // replaces what an earlier run gave them.
        result[commClientName(index)] = ports[index];
    }
    config->mapVirtualToPhysical(result);
    return result;
}

void forgetCommClientSync() {
    // resetCommClientSettingsRecord leaves locking to its callers; this is the same mutex that
    // guards the synchronisation in QXLD_AllocateCommPorts.
    const std::lock_guard<std::recursive_mutex> allocation(commPortMutex());
    resetCommClientSettingsRecord();
}

// Works on the channel registered under the client name, not on a physical port. A missing service
// or channel is logged as an error and otherwise ignored.
void clearProxyConfig(std::wstring client) {
    const auto api = currentRecord();
    if (!api)
        return;
    const auto manager = api->commChannelMgmtService.lock();
    if (!manager) {
        log(*api, LogLevel::Error, L"No comm channel service.  Can't clear config of proxy: ", client);
        return;
    }
    if (const auto channel = manager->getCommChannel(client).lock())
        channel->clearConfig();
    else
        log(*api, LogLevel::Error, L"No comm channel.  Can't clear proxy config for: ", client);
}

namespace {
// One table serves both directions, clientToBtKind here and QXLD_btKindToClient below, so the two
// can't drift apart.
const struct {
    const wchar_t* kind;
    const wchar_t* client;
} BT_KIND_CLIENTS[] = {{L"bt_print", L"Printer"}, {L"bt_scan", L"Barcode"}, {L"bt_headset", L"Headset"}};
} // namespace

std::wstring clientToBtKind(const std::wstring& client) {
    for (const auto& pair : BT_KIND_CLIENTS)
        if (client == pair.client)
            return pair.kind;
    // Clients without a table entry, "Rfid" for one, get "".
    return L"";
}

} // namespace VextrelApplication::Bridge

using namespace VextrelApplication;
using namespace VextrelApplication::Bridge;

// The comparison is exact, so "BT_PRINT" finds nothing; the spelling mapPhysicalPort returns does
// match.
std::wstring QXLD_btKindToClient(const std::wstring& kind) {
    for (const auto& pair : BT_KIND_CLIENTS)
        if (kind == pair.kind)
            return pair.client;
    return L"";
}

// Tells each consumer which proxy channel name to use, then runs the allocation that maps those
// names to physical ports. Services that aren't present are passed over, and the allocation runs
// regardless.
QXLD_API void QXLD_InitializeCommPorts() {
    bridgeCall("QXLD_InitializeCommPorts", [](ApiInterface& api) {
        if (const auto training = api.trainingServiceV2.lock())
            training->setCommChannelName(L"TrainDevice");
        if (const auto scanner = api.serialScannerService.lock())
            scanner->selectDefaultScanningDevice(L"Barcode");
        if (const auto rfid = api.rfidScannerService.lock())
            rfid->selectDefaultScanningDevice(L"Rfid");
        if (const auto appender = api.serialPortAppenderService.lock())
            appender->setCommChannelName(L"Debug");
        if (const auto charger = api.pelterdockConfigService.lock())
            charger->setCommChannelName(L"SerialConfig");
        if (const auto printer = api.printInterfaceService.lock())
            printer->setDefaultChannel(L"Printer");
        QXLD_AllocateCommPorts();
    });
}

// The order matters: settings are mirrored, the Bluetooth and headset switches follow them, ports
// are assigned, and only then are channels configured. Without a module or either channel service
// nothing is changed.
QXLD_API void QXLD_AllocateCommPorts() {
    bridgeCall("QXLD_AllocateCommPorts", [](ApiInterface& api) {
        const auto module = currentModule();
        if (!module)
            return;
        const auto manager = api.commChannelMgmtService.lock();
        const auto config = api.commChannelMgmtCfgService.lock();
        if (!manager || !config)
            return;
        const std::lock_guard<std::recursive_mutex> allocation(commPortMutex());
        // Must come first under the lock, because commClientPort and configureCommChannel read the
        // registry values this call writes.
        syncCommClientSettings();

        if (const auto bluetooth = api.bluetoothMgmtService.lock()) {
            const bool wanted = wantedSwitch(L"Bluetooth_IsEnabled");
            // Acts only on a difference, so repeated allocations, such as the one at each wake-up,
            // don't enable or reset Bluetooth again.
            if (bluetooth->isEnabled() != wanted) {
                if (wanted) {
                    bluetooth->enable(true);
                    const auto pan = api.bluetoothPanMgmtService.lock();
                    if (QXLD_IsBluetoothPanAllowed() && pan)
                        pan->enable();
                } else {
                    // Channel settings and pairings are cleared while Bluetooth is still on;
                    // disable() comes last.
                    QXLD_ResetBluetoothConfig();
                    QXLD_ClearPairing("Barcode");
                    QXLD_ClearPairing("Printer");
                    bluetooth->disable();
                }
            }
        } else {
            log(api, LogLevel::Info, L"Can't affect bluetooth enable status.  Service not present");
        }

        // Runs after the Bluetooth switch because the headset decision depends on isEnabled(). The
        // update made inside QXLD_ResetBluetoothConfig still saw Bluetooth on, so it has to be
        // repeated here.
        QXLD_UpdateOmbraEnabledState();

        if (const auto pairing = api.ombraPairingService.lock()) {
            const bool wanted = wantedSwitch(L"Bluetooth_IsHeadsetManualPairingEnabled");
            if (pairing->isManualPairingEnabled() != wanted) {
                if (wanted)
                    pairing->enableManualPairing();
                else
                    pairing->disableManualPairing();
            }
        } else {
            log(api, LogLevel::Info, L"Can't affect headset manual pairing status.  Service not present");
        }

        for (const auto& [client, port] : assignCommPorts()) {
            if (port.empty())
                continue;
            // The try block sits inside the loop so that one client's failure is logged and the
            // remaining clients are still configured.
            try {
                configureCommChannel(client, manager);
            } catch (const std::exception& error) {
                log(api, LogLevel::Info, L"Error configuring port '", client, L"' Description <",
                    DidaruzuDovodoro::OSIL::widen(error.what()), L">");
            }
        }
    });
}

// Clears the Bluetooth channel settings and, with the charger service present or maintenance mode
// active, assigns ports anew. The returned assignment isn't needed: the effect is the mapping sent
// to the channel manager. Settings are not mirrored again, so the ports come from the registry as
// it stands.
QXLD_API void QXLD_FreeCommPorts() {
    bridgeCall("QXLD_FreeCommPorts", [](ApiInterface& api) {
        const std::lock_guard<std::recursive_mutex> allocation(commPortMutex());
        const auto charger = api.pelterdockConfigService.lock();
        QXLD_ResetBluetoothConfig();
        if (charger || QXLD_IsMaintModeActive())
            assignCommPorts();
    });
}

QXLD_API void QXLD_ConfigureCommChannels() {
    const auto api = currentRecord();
    if (!api)
        return;
    const auto config = api->commChannelMgmtCfgService.lock();
    if (!config) {
        log(*api, LogLevel::Warn, L"Warning! Unable to get CommChannelMgmtCfgService");
        return;
    }
    // Registers the same seven names that assignCommPorts maps; the headset is left out of both
    // because its channel is given to the pairing service.
    std::vector<std::wstring> names;
    for (unsigned index = 0; index < COMM_CLIENT_COUNT; ++index)
        if (index != COMM_CLIENT_HEADSET)
            names.push_back(commClientName(index));
    config->addProxyPort(names);
}

QXLD_API void QXLD_WakingUp() {
    bridgeCall("QXLD_WakingUp", [](ApiInterface&) { QXLD_AllocateCommPorts(); });
}

QXLD_API void QXLD_ResetBluetoothConfig() {
    const auto api = currentRecord();
    if (!api)
        return;
    log(*api, LogLevel::Info, L"QXLD Resetting Bluetooth channels");
    const auto bluetooth = api->bluetoothMgmtService.lock();
    if (!bluetooth)
        return;
    for (unsigned type = 0; type < 4; ++type) {
        if (type == 2) {
            // The headset has no proxy settings to clear here, so type 2 gets its enable decision
            // recomputed instead.
            QXLD_UpdateOmbraEnabledState();
            continue;
        }
        // Declared inside the loop so each type starts with an empty pointer and can't be judged
        // by the channel of the type before.
        std::weak_ptr<CommChannelV1> channel;
        bluetooth->getProxyChannel(type, channel);
        if (!channel.expired()) {
            log(*api, LogLevel::Info, L"QXLD_ResetBluetoothConfig resetting bt channel for: ",
                BT_PROXY_CLIENTS[type]);
            clearProxyConfig(BT_PROXY_CLIENTS[type]);
        }
    }
}
