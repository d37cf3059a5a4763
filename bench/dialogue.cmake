# The dialogue's message path on the dialogue fixture (built with the tests): a button message to
# its speech beside a PMS send and receive, and a digit of the operator-number menu over 5,000
# operators beside a bare starts_with scan.
if(TARGET vextrel_dialogue_fixture)
    brontheim_add_benchmark(dialogue_bench dialogue_bench.cpp)
    target_link_libraries(dialogue_bench PRIVATE vextrel_dialogue_fixture)
endif()
