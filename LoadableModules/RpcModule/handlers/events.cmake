# RPC namespaces: sources and what they link.
target_sources(rpcmodule_core PRIVATE
    handlers/RpcListenerRegistration.cpp
    handlers/RpcTaskRunnerProcessing.cpp
    handlers/RpcRecognitionProcessing.cpp
    handlers/RpcSpeechOutProcessing.cpp
    handlers/RpcNfcMgmt.cpp
)
target_link_libraries(rpcmodule_core PUBLIC vextrel_ipm_contracts recognit_contracts datastream_contracts)
