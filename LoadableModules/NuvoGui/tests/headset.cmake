# The language change dialog, the headset dialogs of the standard frames, the operator name
# translator and the pairing dialog set of the display variant.
brontheim_add_test(nuvogui_translator_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/translator_test.cpp
    LIBS nuvogui_core brontheim_testsupport)
brontheim_add_test(nuvogui_headset_dialog_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/headset_dialog_test.cpp
    LIBS nuvogui_core brontheim_testsupport)
brontheim_add_test(nuvogui_dialog_set_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/dialog_set_test.cpp
    LIBS nuvogui_core brontheim_testsupport)
brontheim_add_test(nuvogui_linguaflip_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/linguaflip_test.cpp
    LIBS nuvogui_core brontheim_testsupport)
if(TARGET nuvogui_linguaflip_tests)
    target_compile_definitions(nuvogui_linguaflip_tests PRIVATE
        LINGUAFLIP_STUB_DIR="${PROJECT_SOURCE_DIR}/testing/linguaflip")
endif()
# The stand-in language change program beside the host, where the dialog looks for it (the
# demonstration's host starts it there; the tests use the source copy).
configure_file(${PROJECT_SOURCE_DIR}/testing/linguaflip/Linguaflip ${CMAKE_BINARY_DIR}/bin/Linguaflip COPYONLY)
