# The management commands' document work beside TinyXML-2 alone: writing and reading a terminal
# command or reply of 5,000 properties.
if(TARGET vextrel_mgmt_commands)
    brontheim_add_benchmark(mgmt_commands_bench mgmt_commands_bench.cpp)
    target_link_libraries(mgmt_commands_bench PRIVATE vextrel_ipm_core)
endif()
