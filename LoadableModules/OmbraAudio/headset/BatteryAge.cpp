// Battery age evaluation helpers.
#include "LoadableModules/OmbraAudio/headset/BatteryAge.h"

#include <ctime>
#include <cwchar>

namespace OmbraAudio {

namespace {

constexpr int64_t SECONDS_PER_DAY = 86400;
constexpr int64_t JANUARY_2012_UTC = 1325376000;

// 1 January 2012 00:00:00 local time, taken as summer time.
int64_t earliestPlausibleDate() {
    std::tm start{};
    start.tm_year = 112;
    start.tm_mon = 0;
    start.tm_mday = 1;
    start.tm_isdst = 1;
    const std::time_t converted = std::mktime(&start);
    return converted == static_cast<std::time_t>(-1) ? JANUARY_2012_UTC : static_cast<int64_t>(converted);
}

} // namespace

uint32_t proposeFirstUseDate(uint32_t now, uint32_t firstUseDate, int32_t replaceSoonDays,
                             int32_t replaceNowDays, bool setInThisConnection,
                             const std::shared_ptr<DidaruzuDovodoro::Logger>& logger) {
    if (!setInThisConnection && firstUseDate != 0)
        return FIRST_USE_DATE_UNKNOWN;
    if (replaceSoonDays == AGE_NOT_RECEIVED || replaceNowDays == AGE_NOT_RECEIVED) {
        BRONTHEIM_LOG(logger, debug,
                      L"Can't set first use, don't have valid thresholds: replace soon (days): " +
                          std::to_wstring(replaceSoonDays) + L" replace now (days): " +
                          std::to_wstring(replaceNowDays));
        return FIRST_USE_DATE_UNKNOWN;
    }
    const int64_t earliest = earliestPlausibleDate();
    if (static_cast<int64_t>(now) < earliest) {
        BRONTHEIM_LOG(logger, info,
                      L"Current date of: " + std::to_wstring(now) + L" exceeds earliest date possible: " +
                          std::to_wstring(earliest));
        return FIRST_USE_DATE_UNKNOWN;
    }
    return now;
}

int32_t batteryAgeVerdict(uint32_t firstUseDate, uint32_t now, int32_t replaceSoonDays,
                          int32_t replaceNowDays, const std::shared_ptr<DidaruzuDovodoro::Logger>& logger) {
    if (firstUseDate == 0)
        return 0;
    if (replaceSoonDays == AGE_NOT_RECEIVED || replaceNowDays == AGE_NOT_RECEIVED)
        return 3;
    // Signed 32-bit difference: a date after the clock gives a negative age.
    const int32_t ageDays = static_cast<int32_t>(now - firstUseDate) / static_cast<int32_t>(SECONDS_PER_DAY);
    const auto logExceeded = [&](const wchar_t* kind, int32_t days) {
        BRONTHEIM_LOG(logger, info,
                      L"First use date of: " + std::to_wstring(firstUseDate) + L" and " + kind +
                          L" threshold of: " + std::to_wstring(days) + L" exceeds current date: " +
                          std::to_wstring(now));
    };
    if (ageDays > replaceNowDays) {
        logExceeded(L"critical", replaceNowDays);
        return 2;
    }
    if (ageDays > replaceSoonDays) {
        logExceeded(L"warning", replaceSoonDays);
        return 1;
    }
    return 0;
}

bool batteryCellIsNew(const std::wstring& batterySerialNumber,
                      const std::shared_ptr<DidaruzuDovodoro::Logger>& logger) {
    if (batterySerialNumber.empty()) {
        BRONTHEIM_LOG(logger, warn, L" Unable to read battery serial number");
        return false;
    }
    const size_t start = batterySerialNumber.size() > 2 ? batterySerialNumber.size() - 2 : 0;
    const std::wstring revisionText = batterySerialNumber.substr(start);
    const long revision = std::wcstol(revisionText.c_str(), nullptr, 10);
    const bool isNew = revision >= 10;
    BRONTHEIM_LOG(logger, debug,
                  isNew ? L" Battery pack revision corresponds to new battery cell"
                        : L" Battery pack revision corresponds to old battery cell");
    return isNew;
}

} // namespace OmbraAudio
