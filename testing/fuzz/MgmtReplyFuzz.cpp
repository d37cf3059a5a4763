// Management server replies: any bytes go through the reader and the reply document. A reply
// never carries both an action queue and a response, every action item's numbers stay in their
// tables' ranges, its items go through every content creator and are merged into a master queue
// and executed twice (the pass after the merge and a later one), and time data converts to
// records whose fields fit.
#include "LoadableModules/VextrelIPM/Mgmt/actions/MasterQueue.h"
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
        MasterQueue master;
        try {
            master.mergeActionQueue(queue, nullptr);
            master.execute();
            master.execute();
        } catch (const std::runtime_error&) {
            // A stub standing for a part of the host link that these programs lack.
        }
        for (const auto& queued : master.items())
            if (!queued->getContent() || master.findById(queued->getId()) == nullptr)
                std::abort();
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
