# RPC namespaces: sources and what they link.
target_sources(rpcmodule_core PRIVATE
    handlers/RpcButtonPressProcessing.cpp
    handlers/RpcEnvironmentProcessing.cpp
    handlers/RpcBluetoothMgmt.cpp
    handlers/RpcMaintenanceModeMgmt.cpp
    handlers/RpcAudioPathMgmt.cpp
    handlers/RpcDravoMgr.cpp
)
target_link_libraries(rpcmodule_core PUBLIC bluetoothmgmt_contracts ombraaudio_contracts vextrel_ipm_contracts)
