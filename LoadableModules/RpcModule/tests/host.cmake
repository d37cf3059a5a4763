# The RPC server, data streams and scripting interface in the real host: a probe module with fakes
# of the services the host does not load, and Python peers (pyzmq REQ and SUB, a socket client).
add_library(rpcmodule_host_probe MODULE ${CMAKE_CURRENT_LIST_DIR}/modules/RpcHostProbeModule.cpp)
target_link_libraries(rpcmodule_host_probe PRIVATE NUVO_DidaruzuDovodoro brontheim_testsupport host_contracts)
target_include_directories(rpcmodule_host_probe PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(rpcmodule_host_probe PROPERTIES
    PREFIX ""
    OUTPUT_NAME RpcHostProbe
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/modules)

foreach(program rpc_host_tests rpc_netns_tests rpc_curve_key_tests)
    string(REPLACE "rpc_" "" stem ${program})
    string(REPLACE "_tests" "" stem ${stem})
    brontheim_add_test(${program}
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/rpc_${stem}_test.cpp
        LIBS NUVO_DidaruzuDovodoro JsonCpp::JsonCpp brontheim_testsupport)
    if(TARGET ${program})
        add_dependencies(${program} BrontheimVoice NUVOM_RpcServer NUVOM_DataStream NUVOM_ScriptingInterface
            rpcmodule_host_probe tts_voice_module_archive)
        target_compile_definitions(${program} PRIVATE
            HOST_PROGRAM="$<TARGET_FILE:BrontheimVoice>"
            RPC_HOST_PROBE_MODULE="$<TARGET_FILE:rpcmodule_host_probe>"
            BUILD_DATA_DIR="${CMAKE_BINARY_DIR}/data"
            PEERS_DIR="${CMAKE_CURRENT_LIST_DIR}/peers")
    endif()
endforeach()
