// Applying terminal properties the server sets: the Bluetooth and headset manual-pairing switches,
// the call-home ports and the wireless headset's battery ages.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Vextrel {

// A call-home port: 1..65535 in decimal digits, blanks around them allowed; nothing otherwise.
std::optional<int32_t> parsePortNumber(const std::string& text);

class TerminalPropertiesActionItem : public ActionItemContent {
public:
    // Each child with "name" and "value" is a property (a later one of the same name replaces
    // the earlier); a "batteryThresholdCriterion" child of type "dravo2" and criterion "age"
    // carries the headset's battery ages, applied when the item is executed.
    explicit TerminalPropertiesActionItem(const tinyxml2::XMLElement& element);

    // The content table's entry for "terminalProperties".
    static std::shared_ptr<ActionItemContent> create(const tinyxml2::XMLElement& element);

    // Once: the battery ages, then the properties in ascending byte order of their names. The
    // item is completed, or failed when a port property is not a port number.
    void execute() override;
    void determineTerminalStatus(int32_t& status, int32_t& code) override;

    std::map<std::string, std::string> getProperties() const { return m_properties; }

    // How the headset auto-pairing event reaches event detection (EVENT_DETECT_forward by
    // default); tests install their own, nullptr restores the default.
    using EventPoster = void (*)(uint16_t event);
    static void setEventPosterForTesting(EventPoster poster);

private:
    // One battery-threshold element: both ages, or incomplete (warned about at execute).
    struct BatteryAges {
        bool complete = false;
        int32_t warning = -1;
        int32_t replacement = -1;
    };

    void readBatteryThreshold(const tinyxml2::XMLElement& element);
    void applyBatteryAges();
    void applyBluetooth(const std::string& value);
    void applyManualPairing(const std::string& value);
    // False when the value is not a port number; the listener is started when it is one.
    bool applyPort(const std::string& value, bool tcp);

    std::map<std::string, std::string> m_properties;
    std::vector<BatteryAges> m_batteryAges;
    std::atomic<bool> m_executed{false};
};

} // namespace Vextrel
