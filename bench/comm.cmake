# Comm channels: network printer channel throughput over loopback.
brontheim_add_benchmark(comm_tcp_bench comm_tcp_bench.cpp)
target_link_libraries(comm_tcp_bench PRIVATE CommChannelMgrCore)
