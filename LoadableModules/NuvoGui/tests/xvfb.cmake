# The display's frames on a real screen: the GTK backend on an X server of its own (xvfb-run).
# Without xvfb-run the program runs bare and skips when no display is reachable. The screenshots
# are kept in <build>/screenshots/<variant>.png. Labelled xvfb; GTK's and WebKit's process-wide
# caches keep it out of the sanitizer runs.
if(TARGET platform_windowing_gtk)
    find_package(ZLIB REQUIRED)
    add_executable(nuvogui_screen_test ${CMAKE_CURRENT_LIST_DIR}/screen_test.cpp)
    target_link_libraries(nuvogui_screen_test PRIVATE nuvogui_core brontheim_testsupport ZLIB::ZLIB
                                                      GTest::gtest GTest::gtest_main Threads::Threads)
    set_target_properties(nuvogui_screen_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_compile_definitions(nuvogui_screen_test PRIVATE
        NUVOGUI_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
    find_program(BRONTHEIM_XVFB_RUN xvfb-run)
    if(BRONTHEIM_XVFB_RUN)
        add_test(NAME nuvogui_screen_test
                 COMMAND ${BRONTHEIM_XVFB_RUN} -a -s "-screen 0 1024x768x24" $<TARGET_FILE:nuvogui_screen_test>)
    else()
        add_test(NAME nuvogui_screen_test COMMAND nuvogui_screen_test)
    endif()
    # No GL under Xvfb: WebKit draws in software. Tests starting X servers share the lock "xvfb".
    set_tests_properties(nuvogui_screen_test PROPERTIES TIMEOUT 240 RESOURCE_LOCK xvfb
                         ENVIRONMENT "WEBKIT_DISABLE_COMPOSITING_MODE=1;WEBKIT_DISABLE_DMABUF_RENDERER=1;LIBGL_ALWAYS_SOFTWARE=1")
    brontheim_test_labels(nuvogui_screen_test xvfb)
    brontheim_test_labels(nuvogui_screen_test nosanitize)
    brontheim_label_plain_tests_later()
endif()
