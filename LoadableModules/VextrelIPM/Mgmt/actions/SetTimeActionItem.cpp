// Set-time action: set now, hold the server's difference, or apply a held difference.
#include "LoadableModules/VextrelIPM/Mgmt/actions/SetTimeActionItem.h"

#include "LoadableModules/VextrelIPM/Mgmt/actions/LoadFirmwareActionItem.h"
#include "LoadableModules/VextrelIPM/Mgmt/actions/MasterQueue.h"
#include "LoadableModules/VextrelIPM/Mgmt/commands/TerminalStatusCodes.h"
#include "LoadableModules/VextrelIPM/Mgmt/hostlink/HostLinkLog.h"
#include "LoadableModules/VextrelIPM/bridge/VextrelIPM_Battery.h"
#include "lib_vextrel/EVENT/EVENT.h"

#include <tinyxml2.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <stdexcept>

namespace Vextrel {

using HostLink::Level;
using HostLink::log;

namespace {

// Carries out the server's order to set the terminal's clock and time zone. execute() reads the
// item's status and the power state and picks one of three paths: setNow() writes zone and clock
// at once, hold() stores how far the terminal is off, and applyHeldCorrection() later adds that
// stored offset to the terminal's clock and ends in setNow() as well. Each path returns an item
// status, which execute() hands to the item. The offset in the response base class links the two
// passes, so hold() must have run on the same content before a held correction makes sense.
constexpr int64_t TICKS_PER_SECOND = 10000000;

// The record as the clock would take it: a real calendar time.
bool isValidTime(const RTC_TIME& time, int64_t* ticks = nullptr) {
    try {
        // The conversion itself is the check: a record that cannot be converted throws
        // std::invalid_argument, which becomes false here, and ticks is then left unwritten.
        const uint64_t value = RTC_SystemTimeToTicks(RTC_TimeToSystemTime(time));
        if (ticks)
            *ticks = static_cast<int64_t>(value);
        return true;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

// Seconds of the record's calendar time counted as if it were UTC (64-bit: no 2038 wrap). The
// terminal clock is an offset over its own zone, so the system's zone does not describe it.
int64_t calendarSeconds(const RTC_TIME& time) {
    struct tm t {};
    t.tm_sec = time.second;
    t.tm_min = time.minute;
    t.tm_hour = time.hour;
    t.tm_mday = time.day;
    // RTC_TIME counts months from 1 and years from 2000, struct tm counts them from 0 and 1900.
    // March 2009 is month 3, year 9 in the record and becomes tm_mon 2, tm_year 109.
    t.tm_mon = time.month - 1;
    t.tm_year = time.year + 100;
    return static_cast<int64_t>(::timegm(&t));
}

} // namespace

std::shared_ptr<ActionItemContent> SetTimeActionItem::create(const tinyxml2::XMLElement& element) {
    auto content = std::make_shared<SetTimeActionItem>();
    content->parse(element);
    return content;
}

bool SetTimeActionItem::canSetTimeNow() {
    const int32_t state = EVENT_getTerminalPowerState();
    if (state == TermInCharger)
        return true;
    return LoadFirmwareActionItem::isDcPowerSupplied() && state != TermOn;
}

bool SetTimeActionItem::timeDifference(const RTC_TIME& first, const RTC_TIME& second, int64_t& seconds) {
    int64_t firstTicks = 0;
    int64_t secondTicks = 0;
    if (!isValidTime(first, &firstTicks) || !isValidTime(second, &secondTicks))
        return false;
    // Integer division drops the fraction towards zero, so -15000000 ticks give -1 second.
    seconds = (firstTicks - secondTicks) / TICKS_PER_SECOND;
    TIME_ZONE_INFORMATION zone{};
    RTC_readTimeZoneInfo(&zone);
    // The biases are in minutes, the shift in seconds: a StandardBias of 0 and a DaylightBias of
    // -60 give 3600. Noon in daylight time is an hour earlier than noon in standard time, so with
    // first daylight and second standard a raw difference of 0 becomes -3600. With equal flags the
    // shift cancels out and is not applied.
    const int64_t shift = static_cast<int64_t>(zone.StandardBias - zone.DaylightBias) * 60;
    if (second.dst == 0 && first.dst != 0)
        seconds -= shift;
    else if (second.dst != 0 && first.dst == 0)
        seconds += shift;
    return true;
}

void SetTimeActionItem::execute() {
    const auto item = getActionItem();
    if (!item)
        return;
    TIME_ZONE_INFORMATION zone{};
    getTimeZoneInformation(zone);
    RTC_TIME serverTime{};
    getRtcTime(serverTime);
    const int32_t status = item->getStatus();
    int32_t result = ActionItem::STATUS_FAILED;
    // Without asynchronous time there is no holding: the clock is set whatever the item's status
    // or the power state.
    if (!isAsynchTimeSupported()) {
        result = setNow(zone, serverTime);
    } else if (status == ActionItem::STATUS_NEW) {
        result = canSetTimeNow() ? setNow(zone, serverTime) : hold(serverTime);
    } else if (status == ActionItem::STATUS_HOLDING && canSetTimeNow()) {
        result = applyHeldCorrection(zone);
    } else {
        // Reached by a held item still waiting for the charger or external power, and by an item
        // in any other status. Leaving without updateStatus() keeps a held item holding, so a
        // later pass can try again.
        return;
    }
    item->updateStatus(result);
}

int32_t SetTimeActionItem::setNow(const TIME_ZONE_INFORMATION& zone, const RTC_TIME& time) {
    const auto logger = getLogger();
    // Both records are checked first: a refused clock never leaves a changed zone behind.
    if (!RTC_validateZone(&zone)) {
        log(logger, Level::Error, "[execute]SetTime Failed, Unable to set time zone");
        return ActionItem::STATUS_FAILED;
    }
    if (!isValidTime(time)) {
        log(logger, Level::Error, "[execute]SetTime Failed");
        return ActionItem::STATUS_FAILED;
    }
    // Zone first, then clock: a failure here leaves the clock untouched.
    if (!RTC_SetTimeZone(&zone)) {
        log(logger, Level::Error, "[execute]SetTime Failed, Unable to set time zone");
        return ActionItem::STATUS_FAILED;
    }
    // RTC_SetTime reports success as 0, while RTC_SetTimeZone above reports it as true.
    if (RTC_SetTime(&time) != 0) {
        log(logger, Level::Error, "[execute]SetTime Failed");
        return ActionItem::STATUS_FAILED;
    }
    log(logger, Level::Info, "[execute]SetTime Successfully set");
    // Requested only once both zone and clock have been accepted.
    QXLD_requestRestartFlag();
    return ActionItem::STATUS_COMPLETED;
}

int32_t SetTimeActionItem::hold(const RTC_TIME& serverTime) {
    const auto logger = getLogger();
    RTC_TIME terminalTime{};
    if (RTC_GetTime(&terminalTime) != 0)
        return ActionItem::STATUS_FAILED;
    int64_t difference = 0;
    // Server minus terminal, so the result is positive when the terminal is slow: server 10:05:00
    // against terminal 10:00:00 gives 300.
    if (!timeDifference(serverTime, terminalTime, difference)) {
        // No time to hold a difference to (an item without data): it could never be applied.
        log(logger, Level::Error, "[execute]SetTime Failed");
        return ActionItem::STATUS_FAILED;
    }
    // The stored offset has 32 bits, and two records decades apart can differ by more. Clamping
    // keeps the direction, as 3000000000 becomes 2147483647, where a plain cast would turn it
    // negative.
    const int32_t offset = static_cast<int32_t>(std::clamp<int64_t>(
        difference, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    setHoldOffset(offset);
    log(logger, Level::Info, "[execute]setTime placed into hold state, time is off by ", offset, " seconds");
    return ActionItem::STATUS_HOLDING;
}

int32_t SetTimeActionItem::applyHeldCorrection(const TIME_ZONE_INFORMATION& zone) {
    const auto logger = getLogger();
    RTC_TIME terminalTime{};
    if (RTC_GetTime(&terminalTime) != 0)
        return ActionItem::STATUS_FAILED;
    const int64_t current = calendarSeconds(terminalTime);
    log(logger, Level::Info, "[execute]Current UTC time = ", current);
    // Adding the offset moves the terminal's present time, not the time of the order: an offset of
    // 300 read at 14:00:00 gives 14:05:00, however long the item was held.
    const int64_t corrected = current + getHoldOffset();
    log(logger, Level::Info, "[execute]New UTC time = ", corrected);

    const time_t value = static_cast<time_t>(corrected);
    struct tm t {};
    RTC_TIME newTime{};
    // tm_year 100 to 199 means 2000 to 2099, the years a two-digit record can name. Outside it
    // newTime stays all zero.
    const bool inRange = ::gmtime_r(&value, &t) != nullptr && t.tm_year >= 100 && t.tm_year < 200;
    if (inRange) {
        newTime.second = static_cast<uint8_t>(t.tm_sec);
        newTime.minute = static_cast<uint8_t>(t.tm_min);
        newTime.hour = static_cast<uint8_t>(t.tm_hour);
        newTime.day = static_cast<uint8_t>(t.tm_mday);
        newTime.month = static_cast<uint8_t>(t.tm_mon + 1);
        newTime.year = static_cast<uint8_t>(t.tm_year - 100);
        // Daylight time as the item's zone has it at the new time; the terminal's flag when the
        // zone cannot tell (no rules, or the repeated hour).
        const SYSTEMTIME wanted = RTC_TimeToSystemTime(newTime);
        const int32_t kind = IsDaylightSavingsTime(&wanted, &zone);
        newTime.dst = kind == RTC_ZONE_DAYLIGHT ? 1 : kind == RTC_ZONE_STANDARD ? 0 : terminalTime.dst;
    }
    log(logger, Level::Info, "[execute] set date = 20", static_cast<int>(newTime.year), "-",
        static_cast<int>(newTime.month), "-", static_cast<int>(newTime.day));
    log(logger, Level::Info, "[execute] set time = ", static_cast<int>(newTime.hour), ":",
        static_cast<int>(newTime.minute), ":", static_cast<int>(newTime.second));
    log(logger, Level::Info, "[execute] set dst = ", static_cast<int>(newTime.dst));
    // Checked after the log lines, so a result out of range appears in the log as a zeroed record
    // before the item fails.
    if (!inRange) {
        log(logger, Level::Error, "[execute]SetTime Failed");
        return ActionItem::STATUS_FAILED;
    }
    // The corrected record passes the same zone and time checks as one set at once.
    return setNow(zone, newTime);
}

void SetTimeActionItem::mergeItemWithMasterQueue(MasterQueue& queue,
                                                 const std::shared_ptr<TerminalCommand>&) {
    const auto item = getActionItem();
    if (!item)
        return;
    // The queued item wins over the one just received, so its status and its hold offset survive a
    // repeated order.
    if (const auto queued = queue.findById(item->getId())) {
        queued->setKeep(true);
        log(getLogger(), Level::Info,
            "[SetTimeActionItem::mergeItemWithMasterQueue] SetTime already on the master queue");
        return;
    }
    queue.add(item);
    const auto logger = getLogger();
    if (item->getStatus() == ActionItem::STATUS_HOLDING) {
        // The server believes the terminal holds an item it does not know: the time is not set.
        log(logger, Level::Info,
            "[SetTimeActionItem::mergeItemWithMasterQueue] In holding state, setting to complete");
        item->updateStatus(ActionItem::STATUS_COMPLETED);
    }
    item->setKeep(true);
    log(logger, Level::Info,
        "[SetTimeActionItem::mergeItemWithMasterQueue] Added SetTime to the master queue");
}

void SetTimeActionItem::determineTerminalStatus(int32_t& status, int32_t& code) {
    // Only these four statuses have a code of their own here; STATUS_NEW has no entry.
    codeForStatus({{ActionItem::STATUS_HOLDING, CODE_SET_TIME_HOLDING},
                   {ActionItem::STATUS_CANCELED, CODE_ACTION_ITEM_CANCELED},
                   {ActionItem::STATUS_COMPLETED, CODE_SET_TIME_COMPLETE},
                   {ActionItem::STATUS_FAILED, CODE_SET_TIME_FAILED}},
                  status, code);
}

} // namespace Vextrel
