// Event control's power states: the handlers by state, the transitions and the battery warnings.
#include "lib_vextrel/EVENT/PowerStateMachine.h"

#include "ConfigurationMgr/ConfigMgr.h"
#include "lib_vextrel/CIA/CIA.h"
#include "lib_vextrel/SPEAK/SPK.h"

#include <fmt/format.h>

#include <cstring>

namespace Vextrel::Event {

namespace {

constexpr uint16_t TEXT_POWERING_OFF = 138;

uint32_t flagOf(const void* data, uint16_t dataLen) {
    uint32_t flag = 0;
    if (data != nullptr)
        std::memcpy(&flag, data, dataLen < sizeof flag ? dataLen : sizeof flag);
    return flag;
}

// Log text and whether the indicator is a flashing one, whose line also goes to channel 12.
struct IndicatorText {
    const char* log;
    const char* wrenlet;
};

std::optional<IndicatorText> indicatorText(int32_t value) {
    switch (value) {
    case 1:
        return IndicatorText{"EVENT: LED_OFF\n", nullptr};
    case 2:
        return IndicatorText{"EVENT: GREEN_FLASH\n", "EVENT: GREEN_FLASH\n"};
    case 3:
    case 4:
    case 7:
        return IndicatorText{"EVENT: RED_FLASH\n", "EVENT: RED_FLASH\n"};
    case 5:
        return IndicatorText{"EVENT: GREEN_ON\n", nullptr};
    case 6:
        return IndicatorText{"EVENT: RED_ON\n", nullptr};
    case 8:
    case 10:
        return IndicatorText{"EVENT: ORANGE_FLASH\n", "EVENT: GREEN_ORANGE_FLASH\n"};
    case 9:
        return IndicatorText{"EVENT: ORANGE_ON\n", nullptr};
    default:
        return std::nullopt;
    }
}

bool isButton(uint16_t type) {
    return type >= PMS_EVENT_YELLOW_BUTTON && type <= PMS_EVENT_OPERATOR_BUTTON;
}

bool isHeadsetBattery(uint16_t type) {
    return type >= PMS_EVENT_HEADSET_BATTERY_GOOD && type <= PMS_EVENT_HEADSET_BATTERY_UNKNOWN;
}

} // namespace

PowerStateMachine::PowerStateMachine(ControlActions& actions, EVENT_SHARED_DATA& shared)
    : m_actions(actions), m_shared(shared) {}

void PowerStateMachine::logLine(const std::string& text) {
    m_actions.log(text);
}

void PowerStateMachine::setIndicator(int32_t value) {
    m_actions.setIndicatorState(value);
    m_indicator = value;
    if (const auto text = indicatorText(value)) {
        logLine(text->log);
        if (text->wrenlet)
            m_actions.wrenlet(fmt::format("{}: {}", m_actions.tickCount(), text->wrenlet));
    }
}

void PowerStateMachine::stop() {
    setPowerState(TermShutDown);
    m_stop = true;
}

void PowerStateMachine::handle(uint16_t msgType, const void* data, uint16_t dataLen) {
    const uint32_t flag = flagOf(data, dataLen);
    switch (m_shared.powerState) {
    case TermStartup:
        onStartup(msgType, flag);
        break;
    case TermOn:
        onTermOn(msgType, flag);
        break;
    case TermSleep:
        onSleep(msgType, flag);
        break;
    case TermInCharger:
        onCharger(msgType, flag);
        break;
    case TermTurningOff:
        onTurningOff(msgType, flag);
        break;
    case TermFirmwareLoad:
    case TermFirmwareReady:
        onFirmwareLoad(msgType);
        break;
    default:
        break;
    }
}

// --- Handlers by state ----------------------------------------------------------------------------

// What states 1, 2, 3 and 5 do alike: operation counts, turning off, firmware load, battery
// warnings, shutdown, the network check and the headset battery; false for other types.
bool PowerStateMachine::onCommon(uint16_t type) {
    switch (type) {
    case PMS_EVENT_OPERATION_STARTED:
    case PMS_EVENT_OPERATION_ENDED:
        count(type);
        return true;
    case PMS_EVENT_TURN_OFF:
        turnOff();
        return true;
    case PMS_EVENT_FIRMWARE_LOAD:
        enterFirmwareLoad();
        return true;
    case PMS_EVENT_ENABLE_BATTERY_WARNINGS:
        enableBatteryWarnings();
        return true;
    case PMS_EVENT_SHUTDOWN_BUTTON:
        systemShutdown();
        return true;
    case PMS_EVENT_NETAUTH_CHECK:
        networkAuthCheck();
        return true;
    default:
        if (!isHeadsetBattery(type))
            return false;
        battery(type);
        return true;
    }
}

// Terminal battery reports while starting up or on: a critical one only until announced.
bool PowerStateMachine::onBatteryUntilAnnounced(uint16_t type) {
    switch (type) {
    case PMS_EVENT_BATTERY_LOW:
    case PMS_EVENT_BATTERY_GOOD:
        battery(type);
        return true;
    case PMS_EVENT_BATTERY_CRITICAL:
        if (!m_shared.criticalAnnounced)
            battery(type);
        return true;
    default:
        return false;
    }
}

void PowerStateMachine::onStartup(uint16_t type, uint32_t) {
    if (onBatteryUntilAnnounced(type) || onCommon(type))
        return;
    switch (type) {
    case PMS_EVENT_CRADLED:
        logLine("EVENT -- In cradle at startup.\n");
        enterCharger();
        break;
    case PMS_EVENT_UNCRADLED:
        logLine("EVENT -- Not in cradle at startup.\n");
        goToSleep(3);
        m_actions.send(Node::Dialog, PMS_EVENT_YELLOW_BUTTON, PMS_PRIORITY_LOW);
        break;
    case PMS_EVENT_MINUTE_TICK:
        m_actions.minuteWork();
        break;
    default:
        break;
    }
}

void PowerStateMachine::onTermOn(uint16_t type, uint32_t flag) {
    if (isButton(type)) {
        if (type == PMS_EVENT_OPERATOR_BUTTON) {
            forwardToDialog(type);
            buttonLog(type, false);
        } else {
            buttonLog(type, false);
            forwardToDialog(type);
        }
        return;
    }
    if (onBatteryUntilAnnounced(type) || onCommon(type))
        return;
    switch (type) {
    case PMS_EVENT_CRADLED:
        m_cradledWhileOn = true;
        enterCharger();
        break;
    case PMS_EVENT_GO_TO_SLEEP:
        goToSleep(2);
        break;
    case PMS_EVENT_MINUTE_TICK:
        m_actions.minuteWork();
        battery(type);
        break;
    case PMS_EVENT_COMPUTATION_BUSY:
        setIndicator(flag == 0 ? 5 : flag == 1 ? 3 : m_indicator);
        break;
    default:
        break;
    }
}

void PowerStateMachine::onSleep(uint16_t type, uint32_t flag) {
    if (isButton(type)) {
        buttonLog(type, true);
        forwardToDialog(type);
        m_inactivity = 0;
        return;
    }
    if (type == PMS_EVENT_OPERATION_STARTED) {
        count(type);
        if (flag != 0) {
            logLine(fmt::format("EVENT_CONTROL -- reseting inactivity counter due to activity = {}\n",
                                m_inactivity));
            m_inactivity = 0;
        }
        return;
    }
    if (onCommon(type))
        return;
    switch (type) {
    case PMS_EVENT_BATTERY_LOW:
    case PMS_EVENT_BATTERY_CRITICAL:
    case PMS_EVENT_BATTERY_GOOD:
        battery(type);
        break;
    case PMS_EVENT_CRADLED:
        enterCharger();
        break;
    case PMS_EVENT_TURN_ON:
        turnOn();
        break;
    case PMS_EVENT_MINUTE_TICK:
        m_actions.minuteWork();
        battery(type);
        ++m_inactivity;
        break;
    case PMS_EVENT_COMPUTATION_BUSY:
        setIndicator(flag == 0 ? 2 : flag == 1 ? 3 : m_indicator);
        break;
    case PMS_EVENT_PAIRING_BUTTONS:
        logLine("EVENT -- DRAVO Pairing button(s) pressed while sleeping\n");
        forwardToDialog(type);
        m_inactivity = 0;
        break;
    case PMS_EVENT_AUTO_PAIRING:
        logLine("EVENT -- DRAVO Auto Pairing initiated while sleeping\n");
        forwardToDialog(type);
        break;
    default:
        break;
    }
}

void PowerStateMachine::onCharger(uint16_t type, uint32_t flag) {
    if (onCommon(type))
        return;
    switch (type) {
    case PMS_EVENT_PLUS_BUTTON:
    case PMS_EVENT_MINUS_BUTTON:
        forwardToDialog(type);
        break;
    case PMS_EVENT_BATTERY_CRITICAL:
    case PMS_EVENT_BATTERY_GOOD:
        battery(type);
        break;
    case PMS_EVENT_UNCRADLED:
        // Out of the charger always means out of state 5, also when the terminal was cradled
        // while on and no go-to-sleep has come yet: a stale 5 would let the cradle time-out
        // restart a terminal in the operator's hands.
        logLine("EVENT -- Terminal was removed from charger.\n");
        m_cradledWhileOn = false;
        goToSleep(2);
        break;
    case PMS_EVENT_GO_TO_SLEEP:
        m_cradledWhileOn = false;
        break;
    case PMS_EVENT_MINUTE_TICK: {
        ++m_minutesInCharger;
        if (!m_cradledTimeout && !m_poweredOnTimeout) {
            m_cradledTimeout = readParam("EVENT_CRADLED_TIMEOUT", 5);
            m_poweredOnTimeout = readParam("EVENT_TERM_POWERED_ON_TIMEOUT", 480, true);
        }
        const uint32_t minutesOn = (m_actions.tickCount() - m_startTick) / 60000u;
        if (m_chargerHold == 0 && static_cast<int64_t>(m_minutesInCharger) >= m_cradledTimeout.value_or(5) &&
            static_cast<int64_t>(minutesOn) >= m_poweredOnTimeout.value_or(480)) {
            logLine("Restarting based on cradle timeout after lengthy power on cycle");
            m_actions.restartPlatform(0);
        }
        m_actions.minuteWork();
        battery(type);
        break;
    }
    case PMS_EVENT_COMPUTATION_BUSY:
        if (flag == 1 || (flag == 0 && m_chargerHold > 0))
            setIndicator(3);
        else if (flag == 0)
            setIndicator(m_actions.isConfigBad() ? 8 : 2);
        else
            setIndicator(m_indicator);
        break;
    case PMS_EVENT_MAINT_HOLD_BEGIN:
        if (m_chargerHold == 0) {
            setIndicator(3);
            m_actions.deleteTermOffMarker();
        }
        ++m_chargerHold;
        break;
    case PMS_EVENT_MAINT_HOLD_END:
        if (m_chargerHold > 0 && --m_chargerHold == 0) {
            if (m_actions.saveConfiguration())
                m_actions.writeTermOffMarker();
            setIndicator(2);
        }
        break;
    default:
        break;
    }
}

void PowerStateMachine::onTurningOff(uint16_t type, uint32_t flag) {
    switch (type) {
    case PMS_EVENT_READY_FOR_TERM_OFF:
        if (m_acksAwaited > 0)
            --m_acksAwaited;
        if (m_acksAwaited == 0)
            powerOffComplete();
        break;
    case PMS_SPEAK_END_OF_SPEECH:
        if (m_acksAwaited == 0)
            powerOffComplete();
        break;
    case PMS_EVENT_MINUTE_TICK:
        m_actions.minuteWork();
        battery(type);
        ++m_minutesSincePowerOff;
        if (static_cast<int64_t>(m_minutesSincePowerOff) >= m_powerOffReadyTimeout) {
            if (static_cast<int64_t>(m_minutesSincePowerOff) >= int64_t{m_powerOffReadyTimeout} + 3) {
                logLine("EVCTRL: We Are Powering OFF, Timeout Expired");
                stop();
            } else {
                logLine("EVCTRL: Delay TERM OFF, Waiting for VQ files to be stored to FLASH");
            }
        }
        break;
    case PMS_EVENT_OPERATION_STARTED:
    case PMS_EVENT_OPERATION_ENDED:
        count(type);
        break;
    case PMS_EVENT_COMPUTATION_BUSY:
        setIndicator(flag == 0 ? 6 : flag == 1 ? 7 : m_indicator);
        break;
    default:
        break;
    }
}

void PowerStateMachine::onFirmwareLoad(uint16_t type) {
    switch (type) {
    case PMS_EVENT_UNCRADLED:
    case PMS_EVENT_RESET:
        logLine("EVENT:  Resetting.\n");
        m_actions.sleepMs(5000);
        m_actions.restartPlatform(0);
        break;
    case PMS_EVENT_RESET_CLEAR_FLASH:
        logLine("EVENT:  Resetting and clearing flash.\n");
        m_actions.sleepMs(5000);
        m_actions.restartPlatform(1);
        break;
    case PMS_EVENT_READY_FOR_TERM_OFF:
        if (m_acksAwaited > 0 && --m_acksAwaited == 0)
            setPowerState(TermFirmwareReady);
        break;
    case PMS_SPEAK_END_OF_SPEECH:
        stop();
        break;
    case PMS_EVENT_MINUTE_TICK:
        m_actions.minuteWork();
        break;
    case PMS_EVENT_OPERATION_STARTED:
    case PMS_EVENT_OPERATION_ENDED:
        count(type);
        break;
    case PMS_EVENT_TURN_OFF:
        m_actions.speakText(TEXT_POWERING_OFF);
        m_actions.suppressSpeech();
        m_actions.notifyEndOfSpeech();
        break;
    case PMS_EVENT_ENABLE_BATTERY_WARNINGS:
        enableBatteryWarnings();
        break;
    case PMS_EVENT_SHUTDOWN_BUTTON:
        systemShutdown();
        break;
    case PMS_EVENT_NETAUTH_CHECK:
        networkAuthCheck();
        break;
    default:
        break;
    }
}

// --- Transitions ------------------------------------------------------------------------------------

void PowerStateMachine::enterCharger() {
    m_shared.batteryWarningState = 0;
    m_minutesInCharger = 0;
    setPowerState(TermInCharger);
    setIndicator(m_actions.isConfigBad() ? 8 : m_indicator == 3 ? 3 : 2);
    m_actions.send(Node::Comm, PMS_EVENT_CRADLED, PMS_PRIORITY_MEDIUM);
    m_actions.send(Node::Dialog, PMS_EVENT_CRADLED, PMS_PRIORITY_LOW);
}

void PowerStateMachine::goToSleep(int32_t indicator) {
    logLine("EVENT -- Going To TermSleep\n");
    setPowerState(TermSleep);
    m_shared.criticalAnnounced = 0;
    m_powerOffReadyTimeout = readParam("EVENT_POWEROFF_READY_TIMEOUT", 2);
    setIndicator(m_indicator == 3 ? 3 : indicator);
    m_actions.send(Node::Comm, PMS_EVENT_GO_TO_SLEEP, PMS_PRIORITY_MEDIUM);
}

void PowerStateMachine::turnOn() {
    logLine("EVENT -- Turning On\n");
    setIndicator(5);
    setPowerState(TermOn);
    m_shared.criticalAnnounced = 0;
    m_actions.stopPeriodicBeep();
    m_inactivity = 0;
    m_terminalCycle = readParam("EVENT_PBATT_LOW_WARNING_CYCLE", 4);
    m_headsetLowCycle = readParam("EVENT_OMBRA_BATTERY_LOW_WARNING_CYCLE", 15);
    m_headsetCriticalCycle = readParam("EVENT_OMBRA_BATTERY_CRITICAL_WARNING_CYCLE", 5);
    m_actions.send(Node::Comm, PMS_EVENT_TURN_ON, PMS_PRIORITY_MEDIUM);
    m_actions.applyMicMonitorSetting();
}

int32_t PowerStateMachine::sendPrepareTermOff() {
    int32_t reached = 0;
    for (Node node : {Node::TmplSend, Node::Dialog, Node::Phd, Node::Comm})
        if (m_actions.send(node, PMS_EVENT_PREPARE_TERM_OFF, PMS_PRIORITY_LOW) == PMS_SUCCESS)
            ++reached;
    return reached;
}

void PowerStateMachine::turnOff() {
    setPowerState(TermTurningOff);
    logLine("EVENT: -- Turning Off");
    m_actions.reportDiagnosticsEvent(CIA_EVENT_TURNING_OFF);
    setIndicator(6);
    m_acksAwaited = 0;
    m_minutesSincePowerOff = 0;
    m_inactivity = 0;
    m_acksAwaited = sendPrepareTermOff();
    if (m_speakOnPowerOff && m_actions.speakText(TEXT_POWERING_OFF)) {
        m_actions.suppressSpeech();
        m_actions.notifyEndOfSpeech();
    }
    m_actions.send(Node::EvDetect, PMS_EVENT_DETECT_EXIT, PMS_PRIORITY_MEDIUM);
    if (m_acksAwaited == 0)
        stop();
}

void PowerStateMachine::enterFirmwareLoad() {
    setPowerState(TermFirmwareLoad);
    logLine("EVENT: -- going firmware load");
    setIndicator(4);
    m_acksAwaited = 0;
    m_minutesSincePowerOff = 0;
    m_acksAwaited = sendPrepareTermOff();
}

void PowerStateMachine::powerOffComplete() {
    const bool saved = m_actions.saveConfiguration();
    if (m_acksAwaited == 0 && saved)
        m_actions.writeTermOffMarker();
    stop();
}

void PowerStateMachine::systemShutdown() {
    logLine("EVENT: Initiating System Shutdown");
    setIndicator(7);
    const std::wstring supervisorAudio = m_actions.supervisorAudio();
    const bool supervisorOn = supervisorAudio != L"0";
    if (supervisorOn)
        m_actions.setSupervisorAudio(L"0");
    m_speakOnPowerOff = false;
    if (m_actions.speakText(TEXT_POWERING_OFF)) {
        m_actions.suppressSpeech();
        m_actions.notifyEndOfSpeech();
        m_actions.waitForEndOfAllSpeech();
    }
    if (supervisorOn)
        m_actions.setSupervisorAudio(supervisorAudio);
    m_actions.shutdownPlatform();
}

void PowerStateMachine::enableBatteryWarnings() {
    m_actions.installBatteryCallbacks();
    m_batteryWarnings = true;
}

void PowerStateMachine::networkAuthCheck() {
    m_actions.send(Node::NetAuthCheck, PMS_MSG_NETAUTH_CHECK, PMS_PRIORITY_MEDIUM);
}

void PowerStateMachine::forwardToDialog(uint16_t type) {
    m_actions.send(Node::Dialog, type, PMS_PRIORITY_LOW);
}

void PowerStateMachine::count(uint16_t type) {
    if (type == PMS_EVENT_OPERATION_STARTED) {
        ++m_operations;
        logLine(fmt::format("EVENT: numOperationsInProgress incremented to {}", m_operations));
        return;
    }
    // More ends than starts: reported, and the count stays at 0 rather than wrapping to 65535,
    // which would leave the terminal counting a phantom operation for good.
    if (m_operations == 0) {
        m_actions.assertFailed("numOperationsInProgress > 0");
        m_actions.generateSnapshot();
    } else {
        --m_operations;
    }
    logLine(fmt::format("EVENT: numOperationsInProgress decremented to {}", m_operations));
}

void PowerStateMachine::buttonLog(uint16_t type, bool sleeping) {
    static const char* const onTexts[] = {
        "EVENT -- Yellow button pressed while TermOn.", "EVENT -- Plus button pressed while TermOn\n",
        "EVENT -- Minus button pressed while TermOn\n", "EVENT -- Operator button pressed while TermOn\n"};
    static const char* const sleepTexts[] = {"EVENT -- Yellow button pressed while sleeping.\n",
                                             "EVENT -- Plus button pressed while sleeping\n",
                                             "EVENT -- Minus button pressed while sleeping\n",
                                             "EVENT -- Operator button pressed while sleeping\n"};
    std::string text = (sleeping ? sleepTexts : onTexts)[type - PMS_EVENT_YELLOW_BUTTON];
    logLine(text);
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    m_actions.wrenlet(fmt::format("{}: {}\r\n", m_actions.tickCount(), text));
}

int32_t PowerStateMachine::readParam(const char* name, int32_t defaultValue, bool numberInWarning) {
    int32_t value = defaultValue;
    const int32_t status = m_actions.getIntParam(name, value);
    if (status == 0 || status == PARAM_NOT_FOUND)
        return value;
    if (numberInWarning)
        logLine(fmt::format("EVENT CONTROL -- Warning!  PARAM error {} when reading value for {}\n", status,
                            defaultValue));
    else
        logLine(fmt::format("EVENT CONTROL -- Warning!  PARAM error {} when reading value for {}\n", status,
                            name));
    logLine(fmt::format("EVENT CONTROL -- Using default value of {}\n", defaultValue));
    return defaultValue;
}

// --- Battery warnings -------------------------------------------------------------------------------

void PowerStateMachine::battery(uint16_t type) {
    if (!m_batteryWarnings)
        return;
    const bool turningOff = m_shared.powerState == TermTurningOff;
    switch (type) {
    case PMS_EVENT_BATTERY_LOW:
        m_shared.batteryWarningState = 1;
        m_terminalInterval = m_terminalCycle;
        m_terminalCountdown = m_terminalCycle;
        if (!turningOff)
            m_actions.errorMsg(518, 100, "Terminal battery is getting low.");
        m_actions.reportTerminalProperties();
        break;
    case PMS_EVENT_BATTERY_CRITICAL:
        m_shared.batteryWarningState = 2;
        m_terminalCountdown = 0;
        if (m_shared.powerState == TermInCharger) {
            m_actions.errorMsg(517, 0, "Power Loss in cradle.  Remedy immediately!");
            m_shared.criticalAnnounced = 1;
        } else if (!turningOff && !m_shared.criticalAnnounced) {
            m_shared.criticalAnnounced = 1;
            m_actions.errorMsg(
                520, 102,
                "Terminal battery is very low.  Am powering off.  Must replace terminal battery "
                "after power off complete.");
            systemShutdown();
        }
        break;
    case PMS_EVENT_BATTERY_GOOD:
        m_shared.batteryWarningState = 0;
        m_terminalCountdown = 0;
        break;
    case PMS_EVENT_HEADSET_BATTERY_GOOD:
        m_shared.headsetBatteryWarning = 1;
        m_headsetCountdown = 0;
        break;
    case PMS_EVENT_HEADSET_BATTERY_UNKNOWN:
        m_shared.headsetBatteryWarning = 0;
        m_headsetCountdown = 0;
        break;
    case PMS_EVENT_HEADSET_BATTERY_LOW:
        m_shared.headsetBatteryWarning = 2;
        m_headsetCountdown = m_headsetLowCycle;
        if (!turningOff)
            m_actions.errorMsg(525, 196, "Headset battery is getting low.");
        break;
    case PMS_EVENT_HEADSET_BATTERY_CRITICAL:
        m_shared.headsetBatteryWarning = 3;
        m_headsetCountdown = m_headsetCriticalCycle;
        if (!turningOff)
            headsetCriticalWarning();
        break;
    case PMS_EVENT_MINUTE_TICK:
        if (m_terminalCountdown > 0)
            --m_terminalCountdown;
        if (m_headsetCountdown > 0)
            --m_headsetCountdown;
        if (turningOff)
            return;
        if (m_shared.batteryWarningState == 1 && m_terminalCountdown == 0) {
            if (m_actions.hasGasGauge()) {
                m_actions.errorMsg(518, 100, "Terminal battery is getting low.");
            } else {
                if (m_terminalInterval > 1)
                    m_actions.errorMsg(518, 100, "Terminal battery is getting low.");
                else
                    m_actions.errorMsg(519, 101,
                                       "Terminal battery is getting low.  Change terminal battery now.");
                m_terminalInterval = (m_terminalInterval + 1) / 2;
            }
            m_terminalCountdown = m_terminalInterval;
        } else if (m_shared.batteryWarningState == 2) {
            m_actions.errorMsg(
                520, 102,
                "Terminal battery is very low.  Am powering off.  Must replace terminal battery "
                "after power off complete.");
            systemShutdown();
        }
        if (m_shared.headsetBatteryWarning == 2 && m_headsetCountdown == 0) {
            m_actions.errorMsg(525, 196, "Headset battery is getting low.");
            m_headsetCountdown = m_headsetLowCycle;
        } else if (m_shared.headsetBatteryWarning == 3 && m_headsetCountdown == 0) {
            headsetCriticalWarning();
        }
        break;
    default:
        break;
    }
}

void PowerStateMachine::headsetCriticalWarning() {
    const std::optional<int32_t> value = m_actions.headsetPowerValue();
    if (!value)
        return;
    if (*value < 3)
        m_actions.errorMsg(526, 197, "Headset battery is getting low.  Change headset battery now..");
    else
        m_actions.errorMsg(526, 251, "Headset battery is getting low.  Change headset now..");
    m_headsetCountdown = m_headsetCriticalCycle;
}

} // namespace Vextrel::Event
