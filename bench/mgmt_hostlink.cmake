# The host link's resource download beside bare libcurl on the same server, and the cleaning of a
# log batch beside a bare conversion of it.
if(TARGET vextrel_mgmt_hostlink)
    brontheim_add_benchmark(mgmt_hostlink_bench mgmt_hostlink_bench.cpp)
    target_link_libraries(mgmt_hostlink_bench PRIVATE vextrel_ipm_core)
    target_include_directories(mgmt_hostlink_bench PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(mgmt_hostlink_bench PRIVATE
        FAKE_MGMT_SERVER_SCRIPT="${PROJECT_SOURCE_DIR}/testing/mgmt-server/fake_mgmt_server.py")
endif()
