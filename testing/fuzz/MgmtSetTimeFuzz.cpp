// Time-setting data: each line of the input is the text of one "setTime" field (date, time,
// dst, utbias, standardbias, standarddate, standardtime, daylightbias, daylightdate,
// daylighttime, in this order), the first byte's low bit the asynchronous flag. The conversions
// read only the texts' own characters and give records whose fields fit their ranges.
#include "LoadableModules/VextrelIPM/Mgmt/commands/TimeCommands.h"

#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Vextrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const FIELDS[] = {"date",         "time",         "dst",          "utbias",
                                         "standardbias", "standarddate", "standardtime", "daylightbias",
                                         "daylightdate", "daylighttime"};
    const std::string input(reinterpret_cast<const char*>(data), size);
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* setTime = document.NewElement("setTime");
    document.InsertEndChild(setTime);
    if (size > 0 && (data[0] & 1))
        setTime->SetAttribute("asynchTimeSupported", "true");
    tinyxml2::XMLElement* zone = document.NewElement("timezone");
    std::size_t start = size > 0 ? 1 : 0;
    for (int field = 0; field < 10 && start <= input.size(); ++field) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        tinyxml2::XMLElement* element = document.NewElement(FIELDS[field]);
        element->SetText(input.substr(start, end - start).c_str());
        (field < 2 ? setTime : zone)->InsertEndChild(element);
        start = end + 1;
    }
    setTime->InsertEndChild(zone);

    SetTimeResponse time;
    time.parse(*setTime);
    RTC_TIME record{};
    time.getRtcTime(record);
    TIME_ZONE_INFORMATION info{};
    time.getTimeZoneInformation(info);
    if (record.year > 99 || record.dst > 1)
        std::abort();
    for (const SYSTEMTIME* rule : {&info.StandardDate, &info.DaylightDate})
        if (rule->milliseconds != 0)
            std::abort();
    if (time.isAsynchTimeSupported() != (size > 0 && (data[0] & 1)))
        std::abort();
    const int32_t value = SetTimeResponse::toInt(input);
    const int32_t field = SetTimeResponse::fieldToInt(input, size % 7, 2, -7);
    if (size < size % 7 + 2 ? field != -7 : (field < -9 || field > 99))
        std::abort();
    (void)value;
    return 0;
}
