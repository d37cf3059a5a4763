# The display's browser on a screen, and the display in the real host on a screen (the GTK
# backend on an X server of its own, brontheim_add_xvfb_test), the host on a data root made from
# the shipped one with a probe module naming the device type. Both browse a local site whose pages
# try to lead elsewhere (peers/redirecting_site.py).
if(TARGET platform_windowing_gtk)
    # nuvogui_add_screen_host_test(<target> <source>): a test program of the real host with the
    # display on a screen (ShippedScreenHost.h: the shipped data root, the probe that names the
    # device type), run under xvfb.
    function(nuvogui_add_screen_host_test target source)
        add_executable(${target} ${source})
        target_link_libraries(${target} PRIVATE NUVO_DidaruzuDovodoro platform_windowing brontheim_testsupport
                                                GTest::gtest GTest::gtest_main Threads::Threads)
        set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
        # The host and the modules of the shipped list with their archives.
        add_dependencies(${target} BrontheimVoice nuvogui_device_type_probe platform_windowing_gtk
            host_builtin_archives tts_voice_module_archive NUVOM_AudioPathController NUVOM_ZeDov32
            NUVOM_CommChannelMgr NUVOM_BluetoothMgmt NUVOM_DravoAudio NUVOM_TaskRunner NUVOM_WebServer
            NUVOM_VextrelIPM NUVOM_NuvoGui)
        target_compile_definitions(${target} PRIVATE
            HOST_PROGRAM="$<TARGET_FILE:BrontheimVoice>"
            DEVICE_TYPE_MODULE="$<TARGET_FILE:nuvogui_device_type_probe>"
            SOURCE_DATA_DIR="${PROJECT_SOURCE_DIR}/data"
            BUILD_DATA_DIR="${CMAKE_BINARY_DIR}/data")
        brontheim_add_xvfb_test(${target})
    endfunction()

    set(NUVOGUI_SITE_PEER "${CMAKE_CURRENT_LIST_DIR}/peers/redirecting_site.py")

    add_executable(nuvogui_browser_screen_test ${CMAKE_CURRENT_LIST_DIR}/browser_screen_test.cpp)
    target_link_libraries(nuvogui_browser_screen_test PRIVATE nuvogui_core brontheim_testsupport
                                                              GTest::gtest GTest::gtest_main Threads::Threads)
    set_target_properties(nuvogui_browser_screen_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_compile_definitions(nuvogui_browser_screen_test PRIVATE SITE_PEER="${NUVOGUI_SITE_PEER}")
    brontheim_add_xvfb_test(nuvogui_browser_screen_test)

    add_library(nuvogui_device_type_probe MODULE ${CMAKE_CURRENT_LIST_DIR}/modules/DeviceTypeModule.cpp)
    target_link_libraries(nuvogui_device_type_probe PRIVATE NUVO_DidaruzuDovodoro brontheim_testsupport
                                                            host_contracts)
    set_target_properties(nuvogui_device_type_probe PROPERTIES
        PREFIX ""
        OUTPUT_NAME DeviceType
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/modules)

    nuvogui_add_screen_host_test(nuvogui_screen_host_test ${CMAKE_CURRENT_LIST_DIR}/screen_host_test.cpp)
    target_compile_definitions(nuvogui_screen_host_test PRIVATE SITE_PEER="${NUVOGUI_SITE_PEER}")
endif()
