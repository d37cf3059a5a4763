# The dialog bases, picture buttons, the status lamp, the maintenance and training dialogs and
# the display's services, on a headless desktop.
brontheim_add_test(nuvogui_layout_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/layout_test.cpp
    LIBS nuvogui_core brontheim_testsupport)
brontheim_add_test(nuvogui_buttons_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/buttons_test.cpp
    LIBS nuvogui_core brontheim_testsupport)
brontheim_add_test(nuvogui_indicator_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/indicator_test.cpp
    LIBS nuvogui_core brontheim_testsupport)
brontheim_add_test(nuvogui_training_dialogs_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/training_dialogs_test.cpp
    LIBS nuvogui_core brontheim_testsupport)
brontheim_add_test(nuvogui_services_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/services_test.cpp
    LIBS nuvogui_core brontheim_testsupport)
