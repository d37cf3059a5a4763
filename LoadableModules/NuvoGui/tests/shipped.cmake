# The display on the shipped data: every language string the display's sources ask for is in the
# shipped systring.vtx files (the sources are scanned when the test runs).
brontheim_add_test(nuvogui_shipped_systrings_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/shipped_systrings_test.cpp
    LIBS NUVO_DidaruzuDovodoro brontheim_testsupport)
if(TARGET nuvogui_shipped_systrings_test)
    target_compile_definitions(nuvogui_shipped_systrings_test PRIVATE
        NUVOGUI_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
        SOURCE_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
endif()

# The standard and the large display's frames in the real host on a screen (the GTK backend on an
# X server of its own, xvfb-run), on a data root made from the shipped one: no "****" among the
# texts shown, and the language change dialog's area free of the frame under it (screenshots read
# back). The large display's device type comes from the probe of screen_host.cmake.
if(TARGET platform_windowing_gtk)
    find_package(ZLIB REQUIRED)
    add_executable(nuvogui_shipped_screen_test ${CMAKE_CURRENT_LIST_DIR}/shipped_screen_test.cpp)
    target_link_libraries(nuvogui_shipped_screen_test PRIVATE NUVO_DidaruzuDovodoro platform_windowing
                                                              brontheim_testsupport ZLIB::ZLIB GTest::gtest
                                                              GTest::gtest_main Threads::Threads)
    set_target_properties(nuvogui_shipped_screen_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    # The host and the modules of the shipped list with their archives.
    add_dependencies(nuvogui_shipped_screen_test BrontheimVoice nuvogui_device_type_probe platform_windowing_gtk
        host_builtin_archives tts_voice_module_archive NUVOM_AudioPathController NUVOM_ZeDov32 NUVOM_CommChannelMgr
        NUVOM_BluetoothMgmt NUVOM_DravoAudio NUVOM_TaskRunner NUVOM_WebServer NUVOM_VextrelIPM NUVOM_NuvoGui)
    target_compile_definitions(nuvogui_shipped_screen_test PRIVATE
        HOST_PROGRAM="$<TARGET_FILE:BrontheimVoice>"
        DEVICE_TYPE_MODULE="$<TARGET_FILE:nuvogui_device_type_probe>"
        SOURCE_DATA_DIR="${PROJECT_SOURCE_DIR}/data"
        BUILD_DATA_DIR="${CMAKE_BINARY_DIR}/data"
        NUVOGUI_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
    brontheim_add_xvfb_test(nuvogui_shipped_screen_test)
endif()

# The standard frame's layout in the real host on the shipped data root, on the headless backend
# (no screen needed): the language change dialog inside the frame at its first size and at
# 320 x 240, Escape closing it, the frame's controls apart after a resize.
brontheim_add_test(nuvogui_shipped_layout_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/shipped_layout_test.cpp
    LIBS NUVO_DidaruzuDovodoro platform_windowing brontheim_testsupport)
if(TARGET nuvogui_shipped_layout_test)
    add_dependencies(nuvogui_shipped_layout_test BrontheimVoice host_builtin_archives tts_voice_module_archive
        NUVOM_AudioPathController NUVOM_ZeDov32 NUVOM_CommChannelMgr NUVOM_BluetoothMgmt NUVOM_DravoAudio
        NUVOM_TaskRunner NUVOM_WebServer NUVOM_VextrelIPM NUVOM_NuvoGui)
    # The standard frame: no device type probe.
    target_compile_definitions(nuvogui_shipped_layout_test PRIVATE
        HOST_PROGRAM="$<TARGET_FILE:BrontheimVoice>"
        DEVICE_TYPE_MODULE=""
        SOURCE_DATA_DIR="${PROJECT_SOURCE_DIR}/data"
        BUILD_DATA_DIR="${CMAKE_BINARY_DIR}/data")
endif()
