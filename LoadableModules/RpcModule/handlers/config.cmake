# RPC namespaces: sources and what they link.
target_sources(rpcmodule_core PRIVATE
    handlers/RpcConfigParamProcessing.cpp
    handlers/RpcTime.cpp
    handlers/RpcSystemProcessing.cpp
    handlers/RpcDcmProcessing.cpp
)
