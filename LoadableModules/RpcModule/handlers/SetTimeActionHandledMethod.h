// The scripting method "notifySetTimeHandled": whoever set the clock reports the old and the new
// time, and the time handler publishes "set_time".
#pragma once

#include "LoadableModules/ScriptingInterface/include/MethodRegistryServiceV1.h"

#include <mutex>

namespace RpcModule {

class RpcTime;

class SetTimeActionHandledMethod : public DidaruzuDovodoro::Scripting::Method {
public:
    explicit SetTimeActionHandledMethod(RpcTime* handler);

    // Params: old seconds, old time-zone text, new seconds, new time-zone text; result 1.
    void invoke(DidaruzuDovodoro::Scripting::Request& request,
                DidaruzuDovodoro::Scripting::Response& response) override;

    // After it returns no call reaches the handler; a call in progress has finished.
    void detach();

private:
    std::mutex m_lock;
    RpcTime* m_handler;
};

} // namespace RpcModule
