# Configuration reads through the nine sources of the configuration manager.
brontheim_add_benchmark(configuration_bench configuration_bench.cpp)
target_link_libraries(configuration_bench PRIVATE NUVO_ConfigurationMgr)
