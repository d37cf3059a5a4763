# A remote-control command round trip beside a bare loopback TCP echo.
brontheim_add_benchmark(remote_control_bench remote_control_bench.cpp)
target_link_libraries(remote_control_bench PRIVATE vextrel_ipm_core brontheim_testsupport)
