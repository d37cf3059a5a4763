// The terminal-properties content: parsed once, executed once through the bridge and the host-link
// main thread, then completed (failed when a port property is no port).
#include "LoadableModules/VextrelIPM/Mgmt/actions/TerminalPropertiesActionItem.h"

#include "DidaruzuDovodoro/Logging/PeerText.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalStatusCodes.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/XMLResponse.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HCMainThread.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Battery.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_BtControl.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Headset.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Language.h"
#include "lib_vextrel/EVENT/EVENT.h"

#include <tinyxml2.h>

#include <strings.h>

#include <cctype>
#include <cstring>
#include <optional>

namespace Vextrel {

using HostLink::Level;
using HostLink::log;

namespace {

// Reads the server's terminal properties from XML and applies them to Bluetooth, headset and
// notification listeners. The constructor only collects: named values go into m_properties and
// battery thresholds into m_batteryAges. execute() then works through both a single time, battery
// ages first, and sets the item's final status. Of the apply methods only applyPort() can make the
// item fail; the others log their failures and the item still completes. The poster of the
// auto-pairing event is shared by all items of the process.
void forwardToEventDetection(uint16_t event) {
    EVENT_DETECT_forward(event, 0);
}

// Never null: it starts with the default and the setter turns nullptr back into it, so
// applyBluetooth() calls it without a check. It is atomic, so replacing it does not race with an
// item executing on another thread.
std::atomic<TerminalPropertiesActionItem::EventPoster> g_eventPoster{&forwardToEventDetection};

// "true" or "false" in any case; nothing for any other text.
std::optional<bool> switchValue(const std::string& value) {
    if (strcasecmp(value.c_str(), "true") == 0)
        return true;
    if (strcasecmp(value.c_str(), "false") == 0)
        return false;
    return std::nullopt;
}

bool nameIs(const std::string& name, const char* wanted) {
    return strcasecmp(name.c_str(), wanted) == 0;
}

} // namespace

std::optional<int32_t> parsePortNumber(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    // The cast matters: std::isspace and std::isdigit are undefined for negative values, which a
    // plain char holding a non-ASCII byte can be.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    // Five characters at most keep the sum below 100000, far from overflow. Leading zeros count,
    // so "00080" is port 80 but "000080" is refused.
    if (begin == end || end - begin > 5)
        return std::nullopt;
    int32_t port = 0;
    for (size_t i = begin; i < end; ++i) {
        // Signs and blanks between digits end here too, so "-1" and "80 80" are no ports.
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
        port = port * 10 + (text[i] - '0');
    }
    // Catches what the digit loop lets through, such as "0" or "70000".
    if (port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

TerminalPropertiesActionItem::TerminalPropertiesActionItem(const tinyxml2::XMLElement& element) {
    for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        // Each child is offered to both readers, so a threshold element that also has a name and a
        // value is stored as a property as well.
        readBatteryThreshold(*child);
        const char* name = child->Attribute("name");
        const char* value = child->Attribute("value");
        // The map tells names apart by case while execute() does not, so "UDP_Port" and "udp_port"
        // are two entries and both are applied, the upper-case one first.
        if (name && value)
            m_properties[name] = value;
    }
}

std::shared_ptr<ActionItemContent> TerminalPropertiesActionItem::create(const tinyxml2::XMLElement& element) {
    return std::make_shared<TerminalPropertiesActionItem>(element);
}

void TerminalPropertiesActionItem::setEventPosterForTesting(EventPoster poster) {
    g_eventPoster.store(poster ? poster : &forwardToEventDetection);
}

void TerminalPropertiesActionItem::readBatteryThreshold(const tinyxml2::XMLElement& element) {
    if (std::strcmp(element.Name(), "batteryThresholdCriterion") != 0)
        return;
    const char* type = element.Attribute("type");
    const char* criterion = element.Attribute("criterion");
    // These comparisons are exact in case, unlike those of the property names.
    if (!type || !criterion || std::strcmp(type, "dravo2") != 0 || std::strcmp(criterion, "age") != 0)
        return;
    BatteryAges ages;
    if (const tinyxml2::XMLElement* values = element.FirstChildElement("configurableValues")) {
        for (const tinyxml2::XMLElement* value = values->FirstChildElement(); value;
             value = value->NextSiblingElement()) {
            const char* name = value->Attribute("name");
            const char* text = value->Attribute("value");
            if (!name || !text)
                continue;
            if (std::strcmp(name, "needs_replacement") == 0)
                ages.replacement = Xml::decimalPrefix(text);
            else if (std::strcmp(name, "warning") == 0)
                ages.warning = Xml::decimalPrefix(text);
        }
    }
    // -1 marks an age that was not given. An element without "configurableValues" is therefore
    // still stored, as incomplete, and leads to the warning at execute.
    ages.complete = ages.warning != -1 && ages.replacement != -1;
    m_batteryAges.push_back(ages);
}

void TerminalPropertiesActionItem::applyBatteryAges() {
    // Elements are applied in document order, so the last complete one reaches the bridge last. An
    // incomplete one does not change the item's status.
    for (const BatteryAges& ages : m_batteryAges) {
        if (ages.complete)
            QXLD_SetDravoBatteryAges(ages.warning, ages.replacement);
        else
            log(getLogger(), Level::Warn,
                "Failed to get DRAVO battery replacement/warning days from mgmt svc.");
    }
}

void TerminalPropertiesActionItem::applyBluetooth(const std::string& value) {
    const auto logger = getLogger();
    log(logger, Level::Info, "[execute]Bluetooth Enabled property found");
    const std::optional<bool> enabled = switchValue(value);
    if (!enabled) {
        log(logger, Level::Info, "[execute]Bluetooth Enabled property found, value is not valid, ignoring");
        return;
    }
    // Read before the switch is set, because only a change from off to on may start auto-pairing.
    const bool wasOn = QXLD_IsBluetoothEnabled();
    if (!QXLD_SetBluetoothEnabled(*enabled, 0)) {
        log(logger, Level::Error,
            "[execute]Sending of bluetooth enabled property to bluetooth interface failed");
        return;
    }
    log(logger, Level::Info, "[execute]Successfully sent bluetooth enabled property to bluetooth interface");
    // The state is asked again rather than taken from the request: the event goes out only if
    // Bluetooth is really on now and a headset to pair with is known. If it was already on,
    // setting it again posts nothing.
    if (!wasOn && *enabled && QXLD_IsBluetoothEnabled() && QXLD_IsOmbraHeadsetIdKnown())
        g_eventPoster.load()(PMS_EVENT_AUTO_PAIRING);
}

void TerminalPropertiesActionItem::applyManualPairing(const std::string& value) {
    const auto logger = getLogger();
    log(logger, Level::Info, "[execute]Bluetooth_Headset_Manual_Pairing_Enabled property found");
    const std::optional<bool> enabled = switchValue(value);
    if (!enabled) {
        log(logger, Level::Info,
            "[execute]Bluetooth_Headset_Manual_Pairing_Enabled Enabled property found, value is not valid, "
            "ignoring");
        return;
    }
    // The outcome is only logged; a refusal does not fail the item.
    if (QXLD_SetHeadsetManualPairingEnabled(*enabled, 0))
        log(logger, Level::Info,
            "[execute]Successfully sent headset manual pairing enabled property to bluetooth interface");
    else
        log(logger, Level::Info,
            "[execute]Sending of headset manual pairing enabled property to bluetooth interface failed");
}

bool TerminalPropertiesActionItem::applyPort(const std::string& value, bool tcp) {
    const auto logger = getLogger();
    log(logger, Level::Info,
        tcp ? "[execute]TCP Notification port property found"
            : "[execute]UDP Notification port property found");
    const std::optional<int32_t> port = parsePortNumber(value);
    if (!port) {
        log(logger, Level::Error,
            "[execute] Invalid Notification port :", DidaruzuDovodoro::loggablePeerTextUtf8(value));
        return false;
    }
    HCMainThread* mainThread = HCMainThread::getInstance();
    // The value was a port number, so the missing main thread counts as no failure: the item can
    // still complete, though no listener is started.
    if (!mainThread) {
        log(logger, Level::Error, "[execute] No host link to start the notification listener on");
        return true;
    }
    if (tcp)
        mainThread->startTcpNotificationListener(*port);
    else
        mainThread->startUdpNotificationListener(*port);
    return true;
}

void TerminalPropertiesActionItem::execute() {
    // Setting and testing the flag in one step lets only one of two simultaneous calls go on. A
    // repeated call leaves before touching the item's status.
    if (m_executed.exchange(true))
        return;
    applyBatteryAges();
    // Stays set once a port was refused, but the loop goes on. With TCP_Port "9100" and UDP_Port
    // "abc" the TCP listener is started first, then the UDP value fails the item.
    bool failed = false;
    for (const auto& [name, value] : m_properties) {
        if (nameIs(name, "Bluetooth_Enabled"))
            applyBluetooth(value);
        else if (nameIs(name, "Bluetooth_Headset_Manual_Pairing_Enabled"))
            applyManualPairing(value);
        else if (nameIs(name, "UDP_Port"))
            failed |= !applyPort(value, false);
        else if (nameIs(name, "TCP_Port"))
            failed |= !applyPort(value, true);
        else if (nameIs(name, "rate"))
            log(getLogger(), Level::Info, "[execute]Notification rate property found, no longer used");
        else
            log(getLogger(), Level::Error,
                "[execute] Unknown Property found :", DidaruzuDovodoro::loggablePeerTextUtf8(name));
    }
    // The item may be gone by now; the properties stay applied and there is no status to update.
    if (const auto item = getActionItem())
        item->updateStatus(failed ? ActionItem::STATUS_FAILED : ActionItem::STATUS_COMPLETED);
}

void TerminalPropertiesActionItem::determineTerminalStatus(int32_t& status, int32_t& code) {
    // Holding has no entry, as execute() takes the item straight to completed or failed.
    codeForStatus({{ActionItem::STATUS_CANCELED, CODE_ACTION_ITEM_CANCELED},
                   {ActionItem::STATUS_COMPLETED, CODE_TERMINAL_PROPERTIES_COMPLETED},
                   {ActionItem::STATUS_FAILED, CODE_TERMINAL_PROPERTIES_FAILED}},
                  status, code);
}

} // namespace Vextrel
