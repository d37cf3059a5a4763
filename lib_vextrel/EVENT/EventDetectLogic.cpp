// Event detect's forwarder rules and the button-hold helper's state.
#include "lib_vextrel/EVENT/EventDetectLogic.h"

#include "lib_vextrel/platform/QXLD_Headset.h"

#include <fmt/format.h>

namespace Vextrel::Event {

// Decides which messages go out, from small pieces of state and with no threads of its own.
// DetectForwarder passes a message through a record test, a charger gate or a running test, and a
// debounce shared by the buttons. ButtonHold turns raw presses and releases into release, hold or
// pairing messages: onRaw records the change, onTimeout counts holds and afterStep checks the
// chord. The two battery functions keep no state and compare a new platform state with what the
// shared record already holds.
void DetectForwarder::forward(uint16_t msgType, bool force) {
    if (m_shared == nullptr) {
        m_hooks.log("EVDETCT EVENT -- can't notify control, its not started yet.");
        return;
    }
    if (msgType == PMS_EVENT_CRADLED || msgType == PMS_EVENT_UNCRADLED) {
        const bool cradled = msgType == PMS_EVENT_CRADLED;
        if (!m_forwardCharger && !force) {
            m_hooks.log(cradled ? "EVDETCT: throwing away CRADLED message"
                                : "EVDETCT: throwing away UNCRADLED message");
            return;
        }
        m_hooks.log(fmt::format("EVDETCT: sending {} message. currentState {}",
                                cradled ? "CRADLED" : "UNCRADLED",
                                __atomic_load_n(&m_shared->powerState, __ATOMIC_ACQUIRE)));
    } else if (__atomic_load_n(&m_shared->eventControlRunning, __ATOMIC_ACQUIRE) == 0) {
        return;
    }
    if (msgType >= PMS_EVENT_YELLOW_BUTTON && msgType <= PMS_EVENT_OPERATOR_BUTTON) {
        // One time stamp serves all the buttons, and a dropped message does not move it. After a
        // button at 1000, another at 1060 is dropped and one at 1100 passes.
        const uint32_t now = m_hooks.tick();
        // A clock that went backwards never drops.
        if (m_lastButtonTick && now >= *m_lastButtonTick && now - *m_lastButtonTick < BUTTON_DEBOUNCE_MS)
            return;
        m_lastButtonTick = now;
    }
    m_hooks.sendToControl(msgType);
}

// The row order must match the raw types, since onRaw uses the distance from the raw yellow type
// as index; PLUS and MINUS rely on it too.
ButtonHold::ButtonHold(int32_t yellowThreshold, TickSource tick, std::function<void(uint16_t)> forward)
    : m_buttons{{{PMS_EVENT_YELLOW_BUTTON, PMS_EVENT_SHUTDOWN_BUTTON, yellowThreshold},
                 {PMS_EVENT_OPERATOR_BUTTON, PMS_EVENT_OPERATOR_BUTTON, 1},
                 {PMS_EVENT_PLUS_BUTTON, PMS_EVENT_PLUS_BUTTON, 1},
                 {PMS_EVENT_MINUS_BUTTON, PMS_EVENT_MINUS_BUTTON, 1}}},
      m_tick(std::move(tick)), m_forward(std::move(forward)) {}

void ButtonHold::onRaw(uint16_t rawType, bool pressed) {
    if (rawType < PMS_EVENT_RAW_YELLOW_BUTTON || rawType > PMS_EVENT_RAW_MINUS_BUTTON)
        return;
    const int index = rawType - PMS_EVENT_RAW_YELLOW_BUTTON;
    if (pressed) {
        m_down |= 1u << index;
        if (chordDown()) {
            // Zero counts keep both buttons from sending their own release or hold message once
            // they form the chord.
            m_holdCount[PLUS] = 0;
            m_holdCount[MINUS] = 0;
            if (!m_chordStart)
                m_chordStart = m_tick();
        } else {
            m_holdCount[index] = 1;
        }
        return;
    }
    m_down &= ~(1u << index);
    // A chord let go early does not count toward the next one.
    if (index == PLUS || index == MINUS)
        m_chordStart.reset();
    // A count of 0 here means the hold message or the chord already used up this press, so the
    // release stays silent.
    if (m_holdCount[index] != 0) {
        m_holdCount[index] = 0;
        m_forward(m_buttons[index].releaseMessage);
    }
}

void ButtonHold::onTimeout() {
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        if (m_holdCount[i] == 0)
            continue;
        // The press set the count to 1, so the n-th time-out compares n with the threshold. A
        // threshold of 20 fires on the 21st, after about 2.1 seconds; a threshold of 1 on the
        // second. Zeroing the count prevents repeats.
        const int32_t old = m_holdCount[i]++;
        if (old > m_buttons[i].threshold) {
            m_forward(m_buttons[i].holdMessage);
            m_holdCount[i] = 0;
        }
    }
}

void ButtonHold::afterStep() {
    // Unsigned subtraction stays right when the tick wraps. Clearing the start keeps the next step
    // from sending the pairing message again.
    if (chordDown() && m_chordStart && m_tick() - *m_chordStart > PAIRING_CHORD_MS) {
        m_forward(PMS_EVENT_PAIRING_BUTTONS);
        m_chordStart.reset();
    }
}

std::vector<uint16_t> terminalBatteryMessages(uint32_t newState, const EVENT_SHARED_DATA& shared,
                                              bool firmwareOutOfChargerAllowed) {
    const uint32_t p = shared.powerState;
    const uint32_t w = shared.batteryWarningState;
    // The caller forwards this list front to back, so uncradled, when due, is put in before a
    // battery message.
    std::vector<uint16_t> out;
    switch (newState) {
    case 0:
        if (p == TermInCharger ||
            ((p == TermFirmwareLoad || p == TermFirmwareReady) && !firmwareOutOfChargerAllowed))
            out.push_back(PMS_EVENT_UNCRADLED);
        if (w != 0)
            out.push_back(PMS_EVENT_BATTERY_GOOD);
        break;
    case 1:
        if (p == TermInCharger)
            out.push_back(PMS_EVENT_UNCRADLED);
        if (w != 1 && w != 2)
            out.push_back(PMS_EVENT_BATTERY_LOW);
        break;
    case 2:
        if (p == TermInCharger)
            out.push_back(PMS_EVENT_UNCRADLED);
        if (p == TermTurningOff)
            break;
        // Critical is announced when the warning state is neither 2 nor 3, and again while the
        // terminal is on if criticalAnnounced is still 0.
        if (w != 2 && w != 3)
            out.push_back(PMS_EVENT_BATTERY_CRITICAL);
        else if (p == TermOn && shared.criticalAnnounced == 0)
            out.push_back(PMS_EVENT_BATTERY_CRITICAL);
        break;
    case 3:
        out.push_back(p == TermInCharger ? PMS_EVENT_BATTERY_IN_CHARGER_AGAIN : PMS_EVENT_CRADLED);
        break;
    default:
        break;
    }
    return out;
}

// A low report is withheld when critical is already recorded. An empty result alone is ambiguous,
// so isKnown separates no change from an unlisted state.
std::optional<uint16_t> headsetBatteryMessage(int32_t newState, uint32_t h, bool& isKnown) {
    isKnown = true;
    switch (newState) {
    case QXLD_HEADSET_BATTERY_UNKNOWN:
        return h != QXLD_HEADSET_BATTERY_UNKNOWN ? std::optional<uint16_t>(PMS_EVENT_HEADSET_BATTERY_UNKNOWN)
                                                 : std::nullopt;
    case QXLD_HEADSET_BATTERY_NORMAL:
        return h != QXLD_HEADSET_BATTERY_NORMAL ? std::optional<uint16_t>(PMS_EVENT_HEADSET_BATTERY_GOOD)
                                                : std::nullopt;
    case QXLD_HEADSET_BATTERY_LOW:
        return h != QXLD_HEADSET_BATTERY_LOW && h != QXLD_HEADSET_BATTERY_CRITICAL
                   ? std::optional<uint16_t>(PMS_EVENT_HEADSET_BATTERY_LOW)
                   : std::nullopt;
    case QXLD_HEADSET_BATTERY_CRITICAL:
        return h != QXLD_HEADSET_BATTERY_CRITICAL
                   ? std::optional<uint16_t>(PMS_EVENT_HEADSET_BATTERY_CRITICAL)
                   : std::nullopt;
    default:
        isKnown = false;
        return std::nullopt;
    }
}

} // namespace Vextrel::Event
