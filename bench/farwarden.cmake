# Console tool: JSON-RPC calls per second over loopback and YMODEM throughput over a pty.
if(TARGET Farwarden_Core)
    brontheim_add_benchmark(farwarden_bench farwarden_bench.cpp)
    target_link_libraries(farwarden_bench PRIVATE Farwarden_Core)
endif()
