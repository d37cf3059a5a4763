// Service "DidaruzuDovodoro::VoiceClientStateServiceV1": the voice client's current dialogue state
// and the listeners told of state, operator, task-package and voice-module changes.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/ListenerMgr.h"
#include "DidaruzuDovodoro/ServiceDirectory/Service.h"

#include <string>

namespace DidaruzuDovodoro {

// The record of one dialogue state; the caller makes it empty.
struct VoiceClientStateInfo {
    std::wstring name;
    bool isMenu = false;
};

// Called on the thread that caused the change, usually one that holds the state machine's lock:
// a listener must not wait for another thread that needs that lock.
class VoiceClientStateChangeListener {
public:
    VoiceClientStateChangeListener() = default;
    VoiceClientStateChangeListener(const VoiceClientStateChangeListener&) = delete;
    VoiceClientStateChangeListener& operator=(const VoiceClientStateChangeListener&) = delete;
    virtual ~VoiceClientStateChangeListener() = default;

    // Before the entered state's own entry work.
    virtual void stateChanged(const VoiceClientStateInfo info) = 0;
    virtual void operatorChanged(bool, const std::wstring /*operatorId*/, const std::wstring /*name*/) {}
    virtual void taskPackageLoaded(bool, const std::wstring /*taskName*/, const std::wstring /*spokenName*/) {
    }
    virtual void voiceModuleLoaded(bool, const std::wstring /*fileName*/) {}
};

// Listeners are held weakly, told in registration order, never while the list's lock is held.
class VoiceClientStateServiceV1 : public virtual Service, public ListenerMgr<VoiceClientStateChangeListener> {
public:
    static constexpr const wchar_t* REGISTRATION_NAME = L"DidaruzuDovodoro::VoiceClientStateServiceV1";

    VoiceClientStateServiceV1() = default;
    VoiceClientStateServiceV1(const VoiceClientStateServiceV1&) = delete;
    VoiceClientStateServiceV1& operator=(const VoiceClientStateServiceV1&) = delete;
    ~VoiceClientStateServiceV1() override = default;

    // Fills info from the current state; false (info untouched) when no state is current.
    virtual bool getVoiceClientState(VoiceClientStateInfo& info) = 0;
};

} // namespace DidaruzuDovodoro
