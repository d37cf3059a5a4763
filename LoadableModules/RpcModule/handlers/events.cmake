# RPC namespaces: sources and what they link.
target_sources(rpcmodule_core PRIVATE
    handlers/RpcTaskRunnerProcessing.cpp
    handlers/RpcRecognitionProcessing.cpp
    handlers/RpcSpeechOutProcessing.cpp
    handlers/RpcNfcMgmt.cpp
)
