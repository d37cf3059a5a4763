// Setting the terminal clock and time zone on the server's order, at once or held until cradled.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/actions/ActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TimeCommands.h"

#include <cstdint>
#include <memory>

namespace Vextrel {

// The "setTime" data of the item and the hold offset live in the SetTimeResponse base. With
// asynchronous time the clock changes only in the charger or on external power; until then the
// item holds the difference the server asked for and applies it to the terminal's time later.
class SetTimeActionItem : public ActionItemContent, public SetTimeResponse {
public:
    // The content table's entry for "setTime".
    static std::shared_ptr<ActionItemContent> create(const tinyxml2::XMLElement& element);

    // Queues an unknown item (one arriving holding is completed without setting the time); a
    // queued one is only kept, whatever the server sends.
    void mergeItemWithMasterQueue(MasterQueue& queue,
                                  const std::shared_ptr<TerminalCommand>& command) override;
    void execute() override;
    // holding 303, canceled 56, completed 50, failed 51.
    void determineTerminalStatus(int32_t& status, int32_t& code) override;

    // In the charger (power state 5), or on external power and not just turned on (state 2).
    static bool canSetTimeNow();
    // first minus second in seconds, both local times, corrected by the current zone's daylight
    // shift when their daylight flags differ; false when either record is no valid time.
    static bool timeDifference(const RTC_TIME& first, const RTC_TIME& second, int64_t& seconds);

private:
    int32_t setNow(const TIME_ZONE_INFORMATION& zone, const RTC_TIME& time);
    int32_t hold(const RTC_TIME& serverTime);
    int32_t applyHeldCorrection(const TIME_ZONE_INFORMATION& zone);
};

} // namespace Vextrel
