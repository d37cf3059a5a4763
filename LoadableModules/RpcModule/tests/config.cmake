# Tests of the RPC namespaces config_param, dcm, system and time, and of the secrets of "env".
brontheim_add_test(rpc_config_handlers_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_param_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/dcm_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/env_secrets_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/time_test.cpp
    LIBS rpcmodule_core datastream_core scripting_core brontheim_testsupport
)
# The heartbeat thread (tsan: cmake/TestLabels.cmake).
brontheim_add_test(rpc_system_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/system_test.cpp
    LIBS rpcmodule_core datastream_core brontheim_testsupport
)
# The handlers in the real host (the fixture of host.cmake): secrets, log bounds, strict JSON.
brontheim_add_test(rpc_handlers_host_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/rpc_handlers_host_test.cpp
    LIBS NUVO_DidaruzuDovodoro JsonCpp::JsonCpp brontheim_testsupport)
if(TARGET rpc_handlers_host_tests)
    add_dependencies(rpc_handlers_host_tests BrontheimVoice NUVOM_RpcServer NUVOM_DataStream
        NUVOM_ScriptingInterface rpcmodule_host_probe tts_voice_module_archive bvreg)
    target_compile_definitions(rpc_handlers_host_tests PRIVATE
        HOST_PROGRAM="$<TARGET_FILE:BrontheimVoice>"
        RPC_HOST_PROBE_MODULE="$<TARGET_FILE:rpcmodule_host_probe>"
        BUILD_DATA_DIR="${CMAKE_BINARY_DIR}/data"
        PEERS_DIR="${CMAKE_CURRENT_LIST_DIR}/peers"
        BVREG_TOOL="$<TARGET_FILE:bvreg>"
        HOSTILE_PEERS_DIR="${PROJECT_SOURCE_DIR}/testing/hostile")
endif()
