# The display variant with its browser, the module in process and the module in the real host.
brontheim_add_test(nuvogui_browser_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/browser_test.cpp
    LIBS nuvogui_core brontheim_testsupport)
brontheim_add_test(nuvogui_display_gui_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/display_gui_test.cpp
    LIBS nuvogui_core brontheim_testsupport)
brontheim_add_test(nuvogui_module_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/module_test.cpp
    LIBS nuvogui_core host_keypad brontheim_testsupport)

# The module in the host: a probe module hears the keypad events the display's buttons insert.
add_library(nuvogui_keypad_probe MODULE ${CMAKE_CURRENT_LIST_DIR}/modules/KeypadProbeModule.cpp)
target_link_libraries(nuvogui_keypad_probe PRIVATE NUVO_DidaruzuDovodoro brontheim_testsupport host_contracts)
set_target_properties(nuvogui_keypad_probe PROPERTIES
    PREFIX ""
    OUTPUT_NAME KeypadProbe
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/modules)
brontheim_add_test(nuvogui_host_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_test.cpp
    LIBS NUVO_DidaruzuDovodoro platform_windowing brontheim_testsupport)
if(TARGET nuvogui_host_tests)
    add_dependencies(nuvogui_host_tests BrontheimVoice NUVOM_NuvoGui nuvogui_keypad_probe)
    target_compile_definitions(nuvogui_host_tests PRIVATE
        HOST_PROGRAM="$<TARGET_FILE:BrontheimVoice>"
        KEYPAD_PROBE_MODULE="$<TARGET_FILE:nuvogui_keypad_probe>")
endif()
