# The simulated Bluetooth link beside bare loopback TCP: throughput and a peer's byte to receive.
if(TARGET platform_bluetooth)
    brontheim_add_benchmark(bt_sim_link_bench bt_sim_link_bench.cpp)
    target_link_libraries(bt_sim_link_bench PRIVATE platform_bluetooth)
    target_include_directories(bt_sim_link_bench PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
endif()
