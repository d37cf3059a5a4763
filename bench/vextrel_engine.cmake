# The engine's message path: a message sent to "V_DIALOG" through the listener thread's receive
# loop to the state machine's handler, which answers, beside a bare PMS round trip between two
# threads (built with the tests, whose fakes give the state machine its services).
if(TARGET vextrel_dialogue_fixture)
    brontheim_add_benchmark(vextrel_engine_bench vextrel_engine_bench.cpp)
    target_link_libraries(vextrel_engine_bench PRIVATE vextrel_dialogue_fixture)
endif()
