# Tests of the session records, number entry, the inactivity guard, the voice settings and the
# wireless-headset confirmation state.
brontheim_add_test(vextrel_vc_records_test
    SOURCES tests/records_operator_test.cpp tests/records_number_entry_test.cpp
    LIBS vextrel_ipm_core brontheim_testsupport)
brontheim_add_test(vextrel_vc_records_dialogue_test
    SOURCES tests/records_dialogue_test.cpp
    LIBS vextrel_ipm_core brontheim_testsupport vextrel_dialogue_fixture)
