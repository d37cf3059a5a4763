# Tests of the management load requests over the real park store, configuration and terminal
# library.
brontheim_add_test(vextrel_vc_loads_test
    SOURCES tests/loads_messages_test.cpp tests/loads_starts_test.cpp
    LIBS vextrel_ipm_core brontheim_testsupport)
