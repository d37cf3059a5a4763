# The voice menus through the dialogue fixture: the menu base and the main menu; the list menus
# (change operator, load operator by number, change task); the items that change a setting or act
# at once.
foreach(test main lists items)
    brontheim_add_test(vextrel_vc_menus_${test}_test
        SOURCES tests/menus_${test}_test.cpp
        LIBS vextrel_ipm_core brontheim_testsupport vextrel_dialogue_fixture)
endforeach()
