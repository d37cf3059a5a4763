# Tests of the engine: configuration access and the origin map; the listener thread on the real
# PMS; the platform callbacks; the engine in the module on a running terminal.
brontheim_add_test(vextrel_vc_engine_config_test
    SOURCES tests/engine_config_test.cpp
    LIBS vextrel_ipm_core brontheim_testsupport)
brontheim_add_test(vextrel_vc_engine_listener_test
    SOURCES tests/engine_listener_test.cpp
    LIBS vextrel_ipm_core brontheim_testsupport vextrel_dialogue_fixture)
brontheim_add_test(vextrel_vc_engine_platform_events_test
    SOURCES tests/engine_platform_events_test.cpp
    LIBS vextrel_ipm_core brontheim_testsupport)
brontheim_add_test(vextrel_vc_engine_terminal_test
    SOURCES tests/engine_terminal_test.cpp
    LIBS vextrel_ipm_core host_environment zedov32 tts_engines brontheim_testsupport vextrel_dialogue_fixture)
