# Tests of the load states, the on-air running task state, wireless headset pairing and the auto
# operator load, each through the dialogue fixture.
brontheim_add_test(vextrel_vc_states_load_test
    SOURCES tests/states_load_voice_test.cpp tests/states_load_task_test.cpp tests/states_load_onair_test.cpp
            tests/states_load_auto_operator_test.cpp
    LIBS vextrel_ipm_core brontheim_testsupport vextrel_dialogue_fixture)
