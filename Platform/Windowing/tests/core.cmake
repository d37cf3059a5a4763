# The core on the headless backend: one thread, then the cross-thread paths.
brontheim_add_test(windowing_core_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_test.cpp
    LIBS platform_windowing brontheim_testsupport
)
brontheim_add_test(windowing_threads_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/threads_test.cpp
    LIBS platform_windowing brontheim_testsupport
)
