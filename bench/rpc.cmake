# JSON-RPC round trips and notifications beside bare ZeroMQ sockets.
if(TARGET rpcmodule_core)
    brontheim_add_benchmark(rpc_bench rpc_bench.cpp)
    target_link_libraries(rpc_bench PRIVATE rpcmodule_core brontheim_testsupport)
    target_include_directories(rpc_bench PRIVATE ${PROJECT_SOURCE_DIR})
endif()
