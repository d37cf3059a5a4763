# The scripting interface in the real host, on the RPC host tests' fixture (its probe module and
# peers), with misbehaving socket peers of its own, some running as another user.
brontheim_add_test(scripting_host_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/scripting_host_test.cpp
    LIBS NUVO_DidaruzuDovodoro brontheim_testsupport)
if(TARGET scripting_host_tests)
    add_dependencies(scripting_host_tests BrontheimVoice NUVOM_RpcServer NUVOM_DataStream
        NUVOM_ScriptingInterface rpcmodule_host_probe tts_voice_module_archive)
    target_compile_definitions(scripting_host_tests PRIVATE
        HOST_PROGRAM="$<TARGET_FILE:BrontheimVoice>"
        RPC_HOST_PROBE_MODULE="$<TARGET_FILE:rpcmodule_host_probe>"
        BUILD_DATA_DIR="${CMAKE_BINARY_DIR}/data"
        PEERS_DIR="${PROJECT_SOURCE_DIR}/LoadableModules/RpcModule/tests/peers"
        SCRIPTING_PEERS_DIR="${CMAKE_CURRENT_LIST_DIR}/peers")
endif()
