# Tests of the RPC transport, command processor and module.
brontheim_add_test(rpc_compact_json_test
    SOURCES tests/compact_json_writer_test.cpp
    LIBS rpcmodule_core)
brontheim_add_test(rpc_command_processor_test
    SOURCES tests/rpc_command_processor_test.cpp
    LIBS rpcmodule_core brontheim_testsupport)
brontheim_add_test(rpc_transport_test
    SOURCES tests/rpc_transport_test.cpp
            ${PROJECT_SOURCE_DIR}/Platform/Zmq/tests/tsan_libzmq_suppressions.cpp
    LIBS rpcmodule_core brontheim_testsupport)
brontheim_add_test(rpc_server_module_test
    SOURCES tests/rpc_server_module_test.cpp
            ${PROJECT_SOURCE_DIR}/Platform/Zmq/tests/tsan_libzmq_suppressions.cpp
    LIBS rpcmodule_core brontheim_testsupport)
add_dependencies(rpc_server_module_test ferrotype_standin)
target_compile_definitions(rpc_server_module_test PRIVATE FERROTYPE_STANDIN="$<TARGET_FILE:ferrotype_standin>")
