# Tests of the load states, the on-air running task state, wireless headset pairing and the auto
# operator load, each through the dialogue fixture.
brontheim_add_test(vextrel_vc_states_load_test
    SOURCES tests/states_load_voice_test.cpp tests/states_load_task_test.cpp tests/states_load_onair_test.cpp
            tests/states_load_auto_operator_test.cpp
    LIBS vextrel_ipm_core brontheim_testsupport vextrel_dialogue_fixture)
# The shipped module list, for the task-runner switch's look for another runner.
target_compile_definitions(vextrel_vc_states_load_test PRIVATE SOURCE_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
