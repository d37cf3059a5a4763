# Tests of the utilities over the real PMS, configuration and terminal library: prompts and
# terminal services.
brontheim_add_test(vextrel_vc_utilities_test
    SOURCES tests/utilities_prompts_test.cpp tests/utilities_terminal_test.cpp
    LIBS vextrel_ipm_core brontheim_testsupport vextrel_dialogue_fixture)
