// The inactivity power-off guard's start and end reports.
#include "LoadableModules/VextrelIPM/VoiceClient/Records/InactivityPowerOffInhibitor.h"

#include "LoadableModules/VextrelIPM/VoiceClient/Utilities/VoiceClientRoles.h"

InactivityPowerOffInhibitor::InactivityPowerOffInhibitor(std::weak_ptr<VoiceClientActivity> utilities,
                                                         bool lowPriority,
                                                         std::shared_ptr<DidaruzuDovodoro::Logger> logger)
    : m_lowPriority(lowPriority), m_utilities(std::move(utilities)), m_logger(std::move(logger)) {
    const auto target = m_utilities.lock();
    if (!target)
        return;
    if (m_lowPriority) {
        log(L"InactivityPowerOffInhibitor - Low priority activity");
        target->startLowPriorityActivity();
    } else {
        log(L"InactivityPowerOffInhibitor - normal priority activity");
        target->startNormalPriorityActivity();
    }
}

InactivityPowerOffInhibitor::~InactivityPowerOffInhibitor() {
    const auto target = m_utilities.lock();
    if (!target)
        return;
    try {
        if (m_lowPriority) {
            log(L"InactivityPowerOffInhibitor - low priority activity complete");
            target->endLowPriorityActivity();
        } else {
            log(L"InactivityPowerOffInhibitor - normal priority activity complete");
            target->endNormalPriorityActivity();
        }
    } catch (...) {
        // A destructor must not throw; the end report is the event control's to lose.
    }
}

void InactivityPowerOffInhibitor::log(const wchar_t* text) const {
    BRONTHEIM_LOG(m_logger, info, text);
}
