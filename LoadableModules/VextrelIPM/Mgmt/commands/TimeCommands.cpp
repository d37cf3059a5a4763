// The time request and applying a time response to the terminal clock.
#include "LoadableModules/VextrelIPM/Mgmt/commands/TimeCommands.h"

#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Battery.h"

#include <tinyxml2.h>

namespace Vextrel {

// Asks the server for the time and puts the answer on the terminal clock. A successful request is
// answered with a RequestTimeResponse built from the reply, and its setDateAndTime sets the zone
// first and the clock second. For a failed request, onResult sends the requester a response
// without time data that carries the failure status.
bool RequestTimeResponse::setDateAndTime() {
    TIME_ZONE_INFORMATION zone;
    getTimeZoneInformation(zone);
    RTC_TIME time{};
    getRtcTime(time);
    const bool logging = DidaruzuDovodoro::isLoggingOn(m_logger);
    // The two clock calls report in opposite ways: this one returns nonzero on success,
    // RTC_SetTime below returns 0.
    if (!RTC_SetTimeZone(&zone)) {
        if (logging)
            m_logger->info(L"[RequestTimeResponse]Unable to set time Zone, RTC_SetTimeZone Failed");
        return false;
    }
    if (RTC_SetTime(&time) != 0) {
        if (logging)
            m_logger->info(L"[RequestTimeResponse]Unable to set date and time, RTC_SetTime Failed");
        return false;
    }
    if (logging)
        m_logger->info(L"[RequestTimeResponse]setDateAndTime Successfully set");
    // Reached only when both zone and clock were set, so a failed attempt does not request the
    // restart flag.
    QXLD_requestRestartFlag();
    return true;
}

std::shared_ptr<RequestTimeCommand>
RequestTimeCommand::create(std::shared_ptr<DidaruzuDovodoro::Logger> logger, int32_t terminalState) {
    return std::make_shared<RequestTimeCommand>(terminalState, std::move(logger));
}

RequestTimeCommand::RequestTimeCommand(int32_t terminalState,
                                       std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : TerminalCommand(terminalState, std::move(logger)) {}

void RequestTimeCommand::onResult(int32_t status, uint16_t requester) {
    TerminalCommand::onResult(status, requester);
    // A successful request is answered with the parsed reply, so only failures need a response
    // made here.
    if (status == TRANSFER_SUCCESS)
        return;
    auto response = std::make_shared<RequestTimeResponse>(nullptr);
    response->setStatus(status);
    sendParkedResponse(response, requester, PMS_MSG_HC_COMMAND_RESPONSE, PMS_PRIORITY_LOW);
}

void RequestTimeCommand::addBody(tinyxml2::XMLDocument& document) {
    appendCommandElement(document, "requestTime");
}

} // namespace Vextrel
