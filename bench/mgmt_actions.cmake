# The action items of a reply of 200 items (read, merged into the master queue, executed) beside
# TinyXML-2 parsing the same document alone.
if(TARGET vextrel_mgmt_actions)
    brontheim_add_benchmark(mgmt_actions_bench mgmt_actions_bench.cpp)
    target_link_libraries(mgmt_actions_bench PRIVATE vextrel_ipm_core)
endif()
