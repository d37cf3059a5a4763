// The machine's two remote scripting methods: "getVCState" answers the current state's name,
// "prepareForProfileLoad" lets a profile load begin by parking the dialogue in Wait for Shutdown.
#pragma once

#include "LoadableModules/ScriptingInterface/include/MethodRegistryServiceV1.h"
#include "LoadableModules/VextrelIPM/VoiceClient/Machine/VoiceClientStateMachine.h"

// Reads the current state without the machine's lock; "NULL" before start.
class VoiceClientStateMachine::VCStateMachine_GetState : public DidaruzuDovodoro::Scripting::Method {
public:
    static constexpr const char* NAME = "getVCState";
    explicit VCStateMachine_GetState(VoiceClientStateMachine* machine) : Method(NAME), m_machine(machine) {}
    void invoke(DidaruzuDovodoro::Scripting::Request& request,
                DidaruzuDovodoro::Scripting::Response& response) override;

private:
    VoiceClientStateMachine* m_machine;
};

// "True" and then Wait for Shutdown when templates need not be sent, a profile load may start and
// the runner may unload its task; "False" otherwise (the unload prohibitor enabled again when the
// runner refused). Holds the machine's lock throughout.
class VoiceClientStateMachine::VCStateMachine_PrepareForProfileLoad
    : public DidaruzuDovodoro::Scripting::Method {
public:
    static constexpr const char* NAME = "prepareForProfileLoad";
    explicit VCStateMachine_PrepareForProfileLoad(VoiceClientStateMachine* machine)
        : Method(NAME), m_machine(machine) {}
    void invoke(DidaruzuDovodoro::Scripting::Request& request,
                DidaruzuDovodoro::Scripting::Response& response) override;

private:
    VoiceClientStateMachine* m_machine;
};
