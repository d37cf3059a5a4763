# The socket transfer worker's 1 MB ODR exchange beside a bare loopback send and receive.
if(TARGET vextrel_ipm_core)
    brontheim_add_benchmark(socket_transfer_bench socket_transfer_bench.cpp)
    target_link_libraries(socket_transfer_bench PRIVATE vextrel_ipm_core)
endif()
