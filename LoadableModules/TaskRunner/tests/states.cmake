# The runner states against their table, and the dispatcher against real threads.
brontheim_add_test(taskrunner_states_test
    SOURCES
        tests/states_table_test.cpp
        tests/states_dispatcher_test.cpp
    LIBS taskrunner_core brontheim_testsupport
)
