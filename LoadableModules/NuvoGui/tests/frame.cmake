# The main frame, its tools menu and maintenance mode, and the three frame variants, on a headless
# desktop with recording fakes of the services.
brontheim_add_test(nuvogui_frame_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_test.cpp
    LIBS nuvogui_core brontheim_testsupport)
brontheim_add_test(nuvogui_tools_menu_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tools_menu_test.cpp
    LIBS nuvogui_core brontheim_testsupport)
brontheim_add_test(nuvogui_variants_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/variants_test.cpp
    LIBS nuvogui_core brontheim_testsupport)
