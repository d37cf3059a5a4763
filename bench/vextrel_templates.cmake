# The operator-template import of a 4 MiB package beside minizip extracting the entry and a rename.
if(TARGET brontheim_testsupport)
    brontheim_add_benchmark(vextrel_templates_bench vextrel_templates_bench.cpp)
    target_link_libraries(vextrel_templates_bench PRIVATE vextrel_ipm_core brontheim_testsupport)
endif()
