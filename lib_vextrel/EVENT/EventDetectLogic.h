// The decisions of event detect, apart from its threads: the forwarder's charger, running and
// debounce rules, and the button-hold helper's press, hold and chord handling. Both take the
// clock and the sends as functions, so tests drive them on an injected clock.
#pragma once

#include "lib_vextrel/EVENT/EVENT.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Vextrel::Event {

// Milliseconds of a monotonic clock.
using TickSource = std::function<uint32_t()>;

class DetectForwarder {
public:
    struct Hooks {
        TickSource tick;
        std::function<void(const std::string&)> log;
        // Empty message of the type to "V_EVCTRL" (source the detect node, priority 0).
        std::function<PMS_STATUS(uint16_t)> sendToControl;
    };
    explicit DetectForwarder(Hooks hooks) : m_hooks(std::move(hooks)) {}

    // The shared record once "eventSDM" is open; null before.
    void setShared(const EVENT_SHARED_DATA* shared) { m_shared = shared; }
    const EVENT_SHARED_DATA* shared() const { return m_shared; }
    void setForwardChargerMessages(bool forward) { m_forwardCharger = forward; }
    bool forwardChargerMessages() const { return m_forwardCharger; }

    void forward(uint16_t msgType, bool force);

private:
    Hooks m_hooks;
    const EVENT_SHARED_DATA* m_shared = nullptr;
    bool m_forwardCharger = true;
    std::optional<uint32_t> m_lastButtonTick;
};

// Minimum time between two forwarded button messages.
inline constexpr uint32_t BUTTON_DEBOUNCE_MS = 100;
// How long plus and minus are held together before the pairing message.
inline constexpr uint32_t PAIRING_CHORD_MS = 2000;

class ButtonHold {
public:
    // yellowThreshold in receive time-outs of 100 ms ("EVENT_BUTTON_HOLD_THRESHOLD").
    ButtonHold(int32_t yellowThreshold, TickSource tick, std::function<void(uint16_t)> forward);

    // A raw report 6051 to 6054.
    void onRaw(uint16_t rawType, bool pressed);
    // The 100 ms receive time-out while a button is down.
    void onTimeout();
    // After every message or time-out: the plus-and-minus chord.
    void afterStep();
    // The receive waits 1 unit (100 ms) while this is true, else without limit.
    bool anyDown() const { return m_down != 0; }

private:
    struct Button {
        uint16_t releaseMessage;
        uint16_t holdMessage;
        int32_t threshold;
    };
    static constexpr int PLUS = 2;
    static constexpr int MINUS = 3;

    bool chordDown() const { return (m_down & (1u << PLUS)) && (m_down & (1u << MINUS)); }

    std::array<Button, 4> m_buttons;
    std::array<int32_t, 4> m_holdCount{};
    unsigned m_down = 0;
    std::optional<uint32_t> m_chordStart;
    TickSource m_tick;
    std::function<void(uint16_t)> m_forward;
};

// The minute counter: called once a second, true every 61st call.
class MinuteCounter {
public:
    bool onSecond() {
        if (++m_seconds > 60) {
            m_seconds = 0;
            return true;
        }
        return false;
    }

private:
    uint32_t m_seconds = 0;
};

// What the terminal battery callback forwards for the new platform state (0 good, 1 low 1, 2 low 2,
// 3 in charger, other: nothing), given the shared record and whether firmware updates out of the
// charger are allowed.
std::vector<uint16_t> terminalBatteryMessages(uint32_t newState, const EVENT_SHARED_DATA& shared,
                                              bool firmwareOutOfChargerAllowed);
// What the headset battery callback forwards for the new state (a QXLD_HEADSET_BATTERY_ state)
// given the shared headset warning state; empty when nothing changes or the state is
// unknown to the platform's list (isKnown false then).
std::optional<uint16_t> headsetBatteryMessage(int32_t newState, uint32_t headsetWarning, bool& isKnown);

} // namespace Vextrel::Event
