// The module of NUVOM_RpcServer.
#pragma once

#include "DidaruzuDovodoro/ServiceDirectory/InProcessModule.h"

#include <map>
#include <string>

namespace RpcModule {

class RpcServerModule : public DidaruzuDovodoro::InProcessModule {
public:
    void configure(const std::map<std::wstring, std::wstring>& configItems) override;
};

} // namespace RpcModule
