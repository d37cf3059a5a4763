# Tests of the start-up, network authentication check, load, idle and shutdown states through
# the dialogue fixture.
brontheim_add_test(vextrel_vc_states_start_test
    SOURCES
        tests/states_start_startup_test.cpp
        tests/states_start_idle_test.cpp
        tests/states_start_load_test.cpp
    LIBS vextrel_ipm_core brontheim_testsupport vextrel_dialogue_fixture)
