# The diagnostics link's cost per recognizer frame, off and on to a loopback PC tool (its Python
# tool comes with the tests).
if(TARGET cia_test_support)
    brontheim_add_benchmark(cia_bench cia_bench.cpp)
    target_link_libraries(cia_bench PRIVATE vextrel_ipm_core brontheim_testsupport cia_test_support)
endif()
