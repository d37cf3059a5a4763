// A scoped guard that keeps the terminal from powering off for inactivity: its construction
// reports an operation started (event control 6015), its destruction that it ended (6016), with
// the guard's priority (1 normal, 0 low) in both reports.
#pragma once

#include "DidaruzuDovodoro/Logging/Logger.h"

#include <memory>

class VoiceClientActivity;

class InactivityPowerOffInhibitor {
public:
    // Reports the start through the utilities' activity role unless they are gone already.
    InactivityPowerOffInhibitor(std::weak_ptr<VoiceClientActivity> utilities, bool lowPriority,
                                std::shared_ptr<DidaruzuDovodoro::Logger> logger);
    // Reports the end unless the utilities are gone.
    ~InactivityPowerOffInhibitor();
    InactivityPowerOffInhibitor(const InactivityPowerOffInhibitor&) = delete;
    InactivityPowerOffInhibitor& operator=(const InactivityPowerOffInhibitor&) = delete;

    bool isLowPriority() const { return m_lowPriority; }

private:
    void log(const wchar_t* text) const;

    const bool m_lowPriority;
    std::weak_ptr<VoiceClientActivity> m_utilities;
    std::shared_ptr<DidaruzuDovodoro::Logger> m_logger;
};
