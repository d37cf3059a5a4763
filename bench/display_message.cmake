# A display message reaching a browser's held page request beside a bare loopback TCP round trip.
if(TARGET platform_webserver AND TARGET vextrel_ipm_core)
    brontheim_add_benchmark(display_message_bench display_message_bench.cpp)
    target_link_libraries(display_message_bench PRIVATE vextrel_ipm_core platform_webserver brontheim_testsupport)
endif()
