// The state timer: every operation logs what it does at info level.
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/WaitForEventTimer.h"

#include "DidaruzuDovodoro/Logging/Logger.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Clock.h"
#include "DidaruzuDovodoro/SystemInterfaceLayer/Time.h"

#include <string>

namespace {

class SteadyDialogueClock : public DialogueClock {
public:
    uint64_t nowMs() override { return DidaruzuDovodoro::OSIL::getTickCount64(); }
    void sleepMs(uint32_t ms) override { DidaruzuDovodoro::OSIL::sleepMs(ms); }
};

} // namespace

std::shared_ptr<DialogueClock> DialogueClock::steady() {
    static const std::shared_ptr<DialogueClock> clock = std::make_shared<SteadyDialogueClock>();
    return clock;
}

WaitForEventTimer::WaitForEventTimer(std::shared_ptr<DidaruzuDovodoro::Logger> logger,
                                     std::shared_ptr<DialogueClock> clock)
    : m_logger(std::move(logger)), m_clock(clock ? std::move(clock) : DialogueClock::steady()) {}

void WaitForEventTimer::log(const std::wstring& text) {
    BRONTHEIM_LOG(m_logger, info, text);
}

void WaitForEventTimer::setMsToWait(int32_t ms) {
    log(L"setMsToWait " + std::to_wstring(static_cast<uint32_t>(ms)));
    m_msToWait = ms;
}

void WaitForEventTimer::resetTimer() {
    log(L"resetTimer");
    const uint64_t now = m_clock->nowMs();
    m_paused = false;
    m_expiryTick = m_msToWait < 0 ? NEVER : now + static_cast<uint64_t>(m_msToWait);
}

void WaitForEventTimer::resetTimeoutCount() {
    log(L"resetTimeoutCount");
    m_expiredCount = 0;
}

uint32_t WaitForEventTimer::getExpiredCount() {
    log(L"getExpiredCount: " + std::to_wstring(m_expiredCount));
    return m_expiredCount;
}

bool WaitForEventTimer::isExpired() {
    const uint64_t now = m_clock->nowMs();
    log(L"isExpired: current: " + std::to_wstring(now));
    log(L"isExpired: expires: " + std::to_wstring(m_expiryTick));
    const bool expired = m_expiryTick != NEVER && now >= m_expiryTick;
    log(expired ? L"isExpired: true" : L"isExpired: false");
    return expired;
}

void WaitForEventTimer::update() {
    log(L"update");
    if (isExpired()) {
        log(L"increment expired count");
        ++m_expiredCount;
    }
}

void WaitForEventTimer::stop() {
    log(L"stop");
    setMsToWait(-1);
    resetTimer();
    resetTimeoutCount();
}

int32_t WaitForEventTimer::getMsLeftToWait() {
    const uint64_t now = m_clock->nowMs();
    if (m_paused) {
        log(L"getMsLeftToWait: INFINITE (timer paused)");
        return -1;
    }
    if (m_expiryTick == NEVER) {
        log(L"getMsLeftToWait: INFINITE");
        return -1;
    }
    if (now < m_expiryTick) {
        // At most msToWait, which fits the signed result.
        const auto left = static_cast<int32_t>(m_expiryTick - now);
        log(L"getMsLeftToWait " + std::to_wstring(left));
        return left;
    }
    log(L"getMsLeftToWait: 0");
    return 0;
}
