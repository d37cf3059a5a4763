# Comm channels: network printer channel throughput over loopback.
brontheim_add_benchmark(comm_tcp_bench comm_tcp_bench.cpp)
target_link_libraries(comm_tcp_bench PRIVATE CommChannelMgrCore)
# Serial ports over ptys: throughput, scan-to-listener latency, idle monitor CPU.
if(TARGET serial_test_support)
    brontheim_add_benchmark(serial_bench serial_bench.cpp)
    target_link_libraries(serial_bench PRIVATE serialscanner serialportmgr CommChannelMgrCore serial_test_support)
endif()
