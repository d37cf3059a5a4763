// The time request, the "setTime" data it (or a set-time action) brings, and its conversion to
// the terminal clock's zone and time records.
#pragma once

#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalCommand.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/XMLResponse.h"
#include "lib_vextrel/RTC/RTC.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Vextrel {

class SetTimeResponse {
public:
    SetTimeResponse() = default;
    SetTimeResponse(const SetTimeResponse&) = default;
    SetTimeResponse& operator=(const SetTimeResponse&) = default;
    virtual ~SetTimeResponse() = default;

    // Reads the "setTime" element; later children overwrite earlier ones.
    void parse(const tinyxml2::XMLElement& element);
    void getTimeZoneInformation(TIME_ZONE_INFORMATION& zone) const;
    void getRtcTime(RTC_TIME& time) const;

    bool isAsynchTimeSupported() const { return m_asynchTimeSupported; }
    void setAsynchTimeSupported(bool supported) { m_asynchTimeSupported = supported; }
    int32_t getHoldOffset() const { return m_holdOffset; }
    void setHoldOffset(int32_t seconds) { m_holdOffset = seconds; }

    std::string getDate() const { return m_date; }
    std::string getTime() const { return m_time; }
    std::string getDst() const { return m_dst; }
    std::string getUtBias() const { return m_utbias; }
    std::string getStandardBias() const { return m_standardbias; }
    std::string getStandardDate() const { return m_standarddate; }
    std::string getStandardTime() const { return m_standardtime; }
    std::string getDaylightBias() const { return m_daylightbias; }
    std::string getDaylightDate() const { return m_daylightdate; }
    std::string getDaylightTime() const { return m_daylighttime; }

    // Leading white space, optional sign, decimal digits; 0 without digits (saturated).
    static int32_t toInt(std::string_view text);
    // The width characters at position, read as toInt; defaultValue when the text is shorter.
    static int32_t fieldToInt(std::string_view text, std::size_t position, std::size_t width,
                              int32_t defaultValue);

private:
    bool m_asynchTimeSupported = false;
    std::string m_date;
    std::string m_time;
    std::string m_dst;
    std::string m_utbias;
    std::string m_standardbias;
    std::string m_standarddate;
    std::string m_standardtime;
    std::string m_daylightbias;
    std::string m_daylightdate;
    std::string m_daylighttime;
    int32_t m_holdOffset = 0;
};

class RequestTimeResponse : public TerminalCommandResponse, public SetTimeResponse {
public:
    // Null gives a response without time data.
    explicit RequestTimeResponse(const tinyxml2::XMLElement* element);
    static std::shared_ptr<TerminalCommandResponse> create(const tinyxml2::XMLElement& element);
    // Sets the zone, then the clock; false (logged) when either fails.
    bool setDateAndTime();
};

// "requestTime"; retried by the host link on any failure when its retry flag is set.
class RequestTimeCommand : public TerminalCommand {
public:
    static std::shared_ptr<RequestTimeCommand> create(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                                      int32_t terminalState);
    RequestTimeCommand(int32_t terminalState, std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    void onResult(int32_t status, uint16_t requester) override;
    void addBody(tinyxml2::XMLDocument& document) override;
    std::string getCommandName() const override { return "requestTime"; }
    bool isTimeRequest() const override { return true; }
};

} // namespace Vextrel
