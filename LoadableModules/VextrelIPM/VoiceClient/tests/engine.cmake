# Tests of the engine: configuration access and the origin map.
brontheim_add_test(vextrel_vc_engine_config_test
    SOURCES tests/engine_config_test.cpp
    LIBS vextrel_ipm_core brontheim_testsupport)
