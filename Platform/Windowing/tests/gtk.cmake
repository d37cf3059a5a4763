# brontheim_add_xvfb_test(<target>): the test program <target> on an X server of its own
# (xvfb-run -a as the ctest command); without xvfb-run the program runs bare and skips when no
# display is reachable. No GL under Xvfb: WebKit draws in software. xvfb-run -a can hand one
# display number to two servers started at once: tests starting X servers share the lock "xvfb".
# Labelled xvfb; GTK's and WebKit's process-wide caches and page process, held until exit, keep
# them out of the sanitizer runs (nosanitize).
function(brontheim_add_xvfb_test target)
    find_program(BRONTHEIM_XVFB_RUN xvfb-run)
    if(BRONTHEIM_XVFB_RUN)
        add_test(NAME ${target}
                 COMMAND ${BRONTHEIM_XVFB_RUN} -a -s "-screen 0 1024x768x24" $<TARGET_FILE:${target}>)
    else()
        add_test(NAME ${target} COMMAND ${target})
    endif()
    set_tests_properties(${target} PROPERTIES TIMEOUT 240 RESOURCE_LOCK xvfb
                         ENVIRONMENT "WEBKIT_DISABLE_COMPOSITING_MODE=1;WEBKIT_DISABLE_DMABUF_RENDERER=1;LIBGL_ALWAYS_SOFTWARE=1")
    brontheim_test_labels(${target} xvfb)
    brontheim_test_labels(${target} nosanitize)
    brontheim_label_plain_tests_later()
endfunction()

# The GTK backend on a real screen.
if(TARGET platform_windowing_gtk)
    add_executable(gtk_test tests/gtk_test.cpp)
    target_link_libraries(gtk_test PRIVATE platform_windowing brontheim_testsupport PkgConfig::GTK3
                                           GTest::gtest GTest::gtest_main Threads::Threads)
    set_target_properties(gtk_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    brontheim_add_xvfb_test(gtk_test)
endif()
