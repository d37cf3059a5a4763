// Management server replies: any bytes go through the reader and the reply document. A reply
// never carries both an action queue and a response, every action item's numbers stay in their
// tables' ranges, and time data converts to records whose fields fit.
#include "LoadableModules/VextrelIPM/Mgmt/commands/ListingCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/OperatorConfigCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TimeCommands.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/XMLResponse.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

using namespace Vextrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XMLResponseParser parser;
    try {
        parser.parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::runtime_error&) {
        return 0;
    }
    const auto reply = parser.getXMLResponse();
    const auto queue = reply->getActionQueue();
    const auto response = reply->getCommandResponse();
    if (queue && response)
        std::abort();
    if (queue) {
        for (const auto& item : *queue) {
            if (item->getType() < 0 || item->getType() > ActionItem::TYPE_UNKNOWN)
                std::abort();
            if (item->getStatus() < 0 || item->getStatus() > ActionItem::STATUS_UNKNOWN)
                std::abort();
            if (ActionItem::statusName(item->getStatus()).empty() !=
                (item->getStatus() == ActionItem::STATUS_UNKNOWN))
                std::abort();
        }
    }
    if (const auto time = std::dynamic_pointer_cast<RequestTimeResponse>(response)) {
        RTC_TIME record{};
        time->getRtcTime(record);
        TIME_ZONE_INFORMATION zone{};
        time->getTimeZoneInformation(zone);
        if (record.year > 99 || record.dst > 1 || zone.StandardName[31] != L'\0')
            std::abort();
    } else if (const auto config = std::dynamic_pointer_cast<GetOperatorConfigurationResponse>(response)) {
        if (!config->getRecentHeadsetOperators())
            std::abort();
        for (const auto& [name, value] : config->getConfigParams())
            if (config->getParam(name) != value)
                std::abort();
    } else if (const auto teams = std::dynamic_pointer_cast<GetTeamListResponse>(response)) {
        for (const auto& team : teams->getTeams())
            if (!team.pin.empty())
                std::abort();
    }
    return 0;
}
