# RPC namespaces config_param, dcm, system and time: sources and what they link.
target_sources(rpcmodule_core PRIVATE
    handlers/RpcConfigParamProcessing.cpp
    handlers/RpcTime.cpp
    handlers/SetTimeActionHandledMethod.cpp
    handlers/RpcSystemProcessing.cpp
    handlers/SystemMemoryStatus.cpp
    handlers/RpcDcmProcessing.cpp
)
target_link_libraries(rpcmodule_core PUBLIC datastream_contracts scriptinginterface_contracts)
