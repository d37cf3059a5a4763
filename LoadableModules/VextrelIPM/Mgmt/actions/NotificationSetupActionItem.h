// Starting the call-home listeners on the server's order.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vextrel {

class NotificationSetupActionItem : public ActionItemContent {
public:
    static constexpr int32_t KIND_INVALID = 0;
    static constexpr int32_t KIND_TCP = 1;
    static constexpr int32_t KIND_UDP = 2;

    // One "port" child: its kind from "type" ("tcp", "udp", anything else invalid) and its
    // "number" (0 when it is not a port number 1..65535).
    struct Port {
        int32_t port = 0;
        int32_t kind = KIND_INVALID;
        bool operator==(const Port&) const = default;
    };

    // A "rate" child's text (15 without one), and one entry per "port" child with both "type"
    // and "number", in document order.
    explicit NotificationSetupActionItem(const tinyxml2::XMLElement& element);

    // The content table's entry for "notificationSetup".
    static std::shared_ptr<ActionItemContent> create(const tinyxml2::XMLElement& element);

    // Once: each valid entry replaces the host-link main thread's listener of its kind. The item
    // is completed when there were entries and all of them were valid, failed otherwise; it does
    // not wait for the listeners to bind.
    void execute() override;
    void determineTerminalStatus(int32_t& status, int32_t& code) override;

    int32_t getRate() const { return m_rate; }
    const std::vector<Port>& getPorts() const { return m_ports; }

private:
    int32_t m_rate = 15;
    std::vector<Port> m_ports;
    std::atomic<bool> m_executed{false};
};

} // namespace Vextrel
