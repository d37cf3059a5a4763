// The battery's age as the headset is told it: the first-use date to write and the replacement
// verdict, and the battery-cell revision read from the battery serial number.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"

#include <cstdint>
#include <memory>
#include <string>

namespace OmbraAudio {

// A first-use date of 1 means unknown; 0 means the headset has none. Ages are in days, -1 when
// not received yet. Times are seconds since 1970-01-01 00:00 UTC.
inline constexpr uint32_t FIRST_USE_DATE_UNKNOWN = 1;
inline constexpr int32_t AGE_NOT_RECEIVED = -1;

// The date to write into the headset, or 1 for none: only when it has no date (or the date was
// written in this connection already), both ages are known and the clock is not before
// 1 January 2012.
uint32_t proposeFirstUseDate(uint32_t now, uint32_t firstUseDate, int32_t replaceSoonDays,
                             int32_t replaceNowDays, bool setInThisConnection,
                             const std::shared_ptr<DidaruzuDovodoro::Logger>& logger);

// OmbraPowerMgmtServiceV1::HeadsetHealthStatus: 0 good (also without a first-use date), 1 replace
// soon, 2 replace now, 3 ages unknown. An age must exceed its limit in whole days.
int32_t batteryAgeVerdict(uint32_t firstUseDate, uint32_t now, int32_t replaceSoonDays,
                          int32_t replaceNowDays, const std::shared_ptr<DidaruzuDovodoro::Logger>& logger);

// True when the last two characters of the serial number read as a pack revision of 10 or more.
bool batteryCellIsNew(const std::wstring& batterySerialNumber,
                      const std::shared_ptr<DidaruzuDovodoro::Logger>& logger);

} // namespace OmbraAudio
