# Tests of the state machine, its state base, timer, callbacks, state service, on-air decision
# and the three small states.
brontheim_add_test(vextrel_vc_machine_test
    SOURCES tests/machine_core_test.cpp tests/machine_base_test.cpp tests/machine_callbacks_test.cpp
            tests/machine_states_test.cpp tests/machine_callbacks_table_test.cpp
    LIBS vextrel_ipm_core brontheim_testsupport vextrel_dialogue_fixture)
