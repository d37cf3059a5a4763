# Tests of the RPC namespaces config_param, dcm, system and time.
brontheim_add_test(rpc_config_handlers_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_param_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/dcm_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/time_test.cpp
    LIBS rpcmodule_core datastream_core scripting_core brontheim_testsupport
)
# The heartbeat thread (tsan: cmake/TestLabels.cmake).
brontheim_add_test(rpc_system_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/system_test.cpp
    LIBS rpcmodule_core datastream_core brontheim_testsupport
)
