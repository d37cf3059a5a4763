# Tests of the voice client's periphery: environment values against the machine's own tools,
# the discoverability decisions and the NFC pairing manager over fakes.
brontheim_add_test(vextrel_vc_periph_test
    SOURCES tests/periph_environment_test.cpp tests/periph_discoverable_test.cpp tests/periph_nfc_test.cpp
    LIBS vextrel_ipm_core brontheim_testsupport vextrel_dialogue_fixture)
