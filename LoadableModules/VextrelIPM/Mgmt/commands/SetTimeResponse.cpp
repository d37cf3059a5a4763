// The "setTime" data: reading the element and converting it to the clock's zone and time records.
#include "LoadableModules/VextrelIPM/Mgmt/commands/TimeCommands.h"

#include <tinyxml2.h>

#include <cwchar>

namespace Vextrel {

namespace {

void setRule(SYSTEMTIME& date, const std::string& rule, const std::string& time) {
    date = SYSTEMTIME{};
    date.year = static_cast<uint16_t>(SetTimeResponse::fieldToInt(rule, 0, 2, 0));
    date.month = static_cast<uint16_t>(SetTimeResponse::fieldToInt(rule, 3, 2, 0));
    date.dayOfWeek = static_cast<uint16_t>(SetTimeResponse::fieldToInt(rule, 6, 2, 0));
    date.day = static_cast<uint16_t>(SetTimeResponse::fieldToInt(rule, 9, 2, 0));
    date.hour = static_cast<uint16_t>(SetTimeResponse::fieldToInt(time, 0, 2, 0));
    date.minute = static_cast<uint16_t>(SetTimeResponse::fieldToInt(time, 3, 2, 0));
    date.second = static_cast<uint16_t>(time.size() > 5 ? SetTimeResponse::fieldToInt(time, 6, 2, 0) : 0);
    date.milliseconds = 0;
}

void setName(wchar_t (&name)[32], const wchar_t* text) {
    std::wcsncpy(name, text, 31);
    name[31] = L'\0';
}

} // namespace

int32_t SetTimeResponse::toInt(std::string_view text) {
    return Xml::decimalPrefix(text);
}

int32_t SetTimeResponse::fieldToInt(std::string_view text, std::size_t position, std::size_t width,
                                    int32_t defaultValue) {
    if (text.size() < position + width)
        return defaultValue;
    return Xml::decimalPrefix(text.substr(position, width));
}

void SetTimeResponse::parse(const tinyxml2::XMLElement& element) {
    if (const char* asynch = element.Attribute("asynchTimeSupported");
        asynch && std::string_view(asynch) == "true")
        m_asynchTimeSupported = true;
    for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        const std::string_view name = child->Name();
        if (name == "date") {
            if (const char* text = child->GetText())
                m_date = text;
        } else if (name == "time") {
            if (const char* text = child->GetText())
                m_time = text;
        } else if (name == "timezone") {
            for (const tinyxml2::XMLElement* field = child->FirstChildElement(); field;
                 field = field->NextSiblingElement()) {
                const char* text = field->GetText();
                if (!text)
                    continue;
                const std::string_view fieldName = field->Name();
                std::string* target = fieldName == "dst"            ? &m_dst
                                      : fieldName == "utbias"       ? &m_utbias
                                      : fieldName == "standardbias" ? &m_standardbias
                                      : fieldName == "standarddate" ? &m_standarddate
                                      : fieldName == "standardtime" ? &m_standardtime
                                      : fieldName == "daylightbias" ? &m_daylightbias
                                      : fieldName == "daylightdate" ? &m_daylightdate
                                      : fieldName == "daylighttime" ? &m_daylighttime
                                                                    : nullptr;
                if (target)
                    *target = text;
            }
        }
    }
}

void SetTimeResponse::getTimeZoneInformation(TIME_ZONE_INFORMATION& zone) const {
    zone = TIME_ZONE_INFORMATION{};
    setName(zone.StandardName, L"Unknown");
    setName(zone.DaylightName, L"Unknown");
    zone.Bias = toInt(m_utbias);
    zone.StandardBias = toInt(m_standardbias);
    zone.DaylightBias = toInt(m_daylightbias);
    setRule(zone.StandardDate, m_standarddate, m_standardtime);
    setRule(zone.DaylightDate, m_daylightdate, m_daylighttime);
}

void SetTimeResponse::getRtcTime(RTC_TIME& time) const {
    const int32_t year = fieldToInt(m_date, 0, 4, 0);
    time.year = static_cast<uint8_t>(((year % 100) + 100) % 100);
    time.month = static_cast<uint8_t>(fieldToInt(m_date, 5, 2, 0));
    time.day = static_cast<uint8_t>(fieldToInt(m_date, 8, 2, 0));
    time.hour = static_cast<uint8_t>(fieldToInt(m_time, 0, 2, 0));
    time.minute = static_cast<uint8_t>(fieldToInt(m_time, 3, 2, 0));
    time.second = static_cast<uint8_t>(fieldToInt(m_time, 6, 2, 0));
    time.dst = m_dst == "1" ? 1 : 0;
}

RequestTimeResponse::RequestTimeResponse(const tinyxml2::XMLElement* element) {
    if (element)
        parse(*element);
}

std::shared_ptr<TerminalCommandResponse> RequestTimeResponse::create(const tinyxml2::XMLElement& element) {
    return std::make_shared<RequestTimeResponse>(&element);
}

} // namespace Vextrel
