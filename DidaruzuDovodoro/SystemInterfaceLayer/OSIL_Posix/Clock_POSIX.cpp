// The skewed platform clock and the start-time record, over time() and the registry store.
#include "DidaruzuDovodoro/SystemInterfaceLayer/Clock.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/Assert.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/RegistryStore.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <ctime>
#include <stdexcept>

namespace DidaruzuDovodoro::OSIL {

// Keeps a clock that can be shifted against the operating system's, and a record of program
// starts, both as DWORD values under this one key. The shift is stored as a difference, which
// getCurrentTime reads again at each call, so a new reference time takes effect at once. Reading
// falls back to 0 when a value is missing, while setting throws when the key cannot be opened or
// created.
const wchar_t* const STATISTICS_KEY = L"SOFTWARE\\Brontheim\\Brontheim Voice Client\\Statistics";

namespace {

constexpr const wchar_t* TIME_SKEW = L"TimeSkew";
constexpr const wchar_t* CURRENT_START_TIME = L"CurrentStartTime";
constexpr const wchar_t* LAST_START_TIME = L"LastStartTime";
constexpr const char* REGISTRY_ACCESS_FAILED = "OSIL::SetReferenceTime registry access failed";

bool startupTimeSet = false;

uint32_t osTime() {
    return static_cast<uint32_t>(std::time(nullptr));
}

// A 4-byte REG_DWORD value of an open key.
bool readDword(RegKey key, const wchar_t* name, uint32_t& value) {
    unsigned char bytes[4];
    uint32_t size = sizeof bytes;
    uint32_t type = REG_NONE;
    // Anything but a DWORD of exactly 4 bytes is refused, and value is then left untouched.
    if (regQueryValue(key, name, &type, bytes, &size) != 0 || type != REG_DWORD || size != 4)
        return false;
    // Lowest byte first, whatever the machine's byte order: 10 0E 00 00 gives 0x0E10, or 3600.
    value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
            static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return true;
}

// A statistics value, 0 when the key or the value is missing or malformed.
uint32_t readStatistic(const wchar_t* name) {
    RegKey key;
    if (regOpenKey(HKEY_LOCAL_MACHINE, STATISTICS_KEY, key, KEY_READ) != 0)
        return 0;
    uint32_t value = 0;
    if (!readDword(key, name, value))
        value = 0;
    regCloseKey(key);
    return value;
}

} // namespace

uint32_t getCurrentTime() {
    return osTime() + readStatistic(TIME_SKEW);
}

void getLocalTime(LocalTime& localTime) {
    const time_t currentUTCTime = static_cast<time_t>(getCurrentTime());
    tm localTimeStruct{};
    // OSIL_Assert reports and returns, so the fields below are filled even after a failure;
    // zeroing the struct first keeps them defined.
    if (localtime_r(&currentUTCTime, &localTimeStruct) == nullptr)
        OSIL_Assert("0 == localtime_s(&localTimeStruct, &currentUTCTime)", __FILE__, __LINE__);
    localTime.year = static_cast<uint32_t>(localTimeStruct.tm_year + 1900);
    localTime.month = static_cast<uint32_t>(localTimeStruct.tm_mon + 1);
    localTime.day = static_cast<uint32_t>(localTimeStruct.tm_mday);
    localTime.hour = static_cast<uint32_t>(localTimeStruct.tm_hour);
    localTime.minute = static_cast<uint32_t>(localTimeStruct.tm_min);
    localTime.second = static_cast<uint32_t>(localTimeStruct.tm_sec);
}

void SetReferenceTime(uint32_t referenceTime) {
    // Unsigned wrap-around lets the skew run backwards too: reference 1000 at system time 1010
    // stores 0xFFFFFFF6, and 1010 plus that wraps to 1000 in getCurrentTime.
    const uint32_t skew = referenceTime - osTime();
    RegKey key;
    if (regCreateKey(HKEY_LOCAL_MACHINE, STATISTICS_KEY, key, nullptr, KEY_ALL_ACCESS) != 0)
        throw std::runtime_error(REGISTRY_ACCESS_FAILED);
    const uint32_t result = regSetDword(key, TIME_SKEW, skew);
    // Closed before the result is checked, so the throw below does not leak the key.
    regCloseKey(key);
    if (result != 0)
        throw std::runtime_error(REGISTRY_ACCESS_FAILED);
}

void OSIL_SetStartupTime(uint32_t startTime) {
    if (startupTimeSet)
        throw std::runtime_error("OSIL_SetStartupTime called twice in the same session");
    // Set before the registry is touched, so a call that throws below still counts as the one
    // allowed per process.
    startupTimeSet = true;
    RegKey key;
    if (regCreateKey(HKEY_LOCAL_MACHINE, STATISTICS_KEY, key, nullptr, KEY_ALL_ACCESS) != 0)
        throw std::runtime_error(REGISTRY_ACCESS_FAILED);
    uint32_t previous = 0;
    // The old start must be moved before it is overwritten: after starts at 100 and 200, the last
    // start is 100 and the current 200. On a first run there is nothing to move.
    if (readDword(key, CURRENT_START_TIME, previous))
        regSetDword(key, LAST_START_TIME, previous);
    regSetDword(key, CURRENT_START_TIME, startTime);
    regCloseKey(key);
}

uint32_t getLastStartTime() {
    return readStatistic(LAST_START_TIME);
}

void sleepMs(uint32_t milliseconds) {
    sleep(milliseconds);
}

} // namespace DidaruzuDovodoro::OSIL
