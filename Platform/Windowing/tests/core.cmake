# The core on the headless backend: one thread, then the cross-thread paths.
brontheim_add_test(windowing_core_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_test.cpp
    LIBS platform_windowing brontheim_testsupport
)
brontheim_add_test(windowing_threads_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/threads_test.cpp
    LIBS platform_windowing brontheim_testsupport
)
# Where the GTK backend comes from: the plugin, loaded only when a display is named.
brontheim_add_test(windowing_backend_choice_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/backend_choice_test.cpp
    LIBS platform_windowing brontheim_testsupport
)
if(TARGET windowing_backend_choice_test)
    target_compile_definitions(windowing_backend_choice_test PRIVATE
        NOT_A_PLUGIN="$<TARGET_FILE:NUVO_DidaruzuDovodoro>")
    if(TARGET platform_windowing_gtk)
        target_compile_definitions(windowing_backend_choice_test PRIVATE
            GTK_PLUGIN="$<TARGET_FILE:platform_windowing_gtk>")
    endif()
endif()
