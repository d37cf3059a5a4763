# Named events, process control, the single-instance guard, their run-time folder, command-line
# splitting and the stop signals.
osil_component(osil_process
    OSIL_Posix/ProcessIdentity_POSIX.cpp
    OSIL_Posix/RuntimeFolder_POSIX.cpp
    OSIL_Posix/NamedEvent_POSIX.cpp
    OSIL_Posix/CommandLine_POSIX.cpp
    OSIL_Posix/ProcessControl_POSIX.cpp
    OSIL_Posix/ProcessImage_POSIX.cpp
    OSIL_Posix/SingleInstanceGuard_POSIX.cpp
    OSIL_Posix/StopSignals_POSIX.cpp
)
target_link_libraries(osil_process PUBLIC osil_sync osil_text)

if(BRONTHEIM_BUILD_TESTS)
    # The peer process of the tests: opens, sets and waits for named events, reports start-up
    # and shutdown progress, takes the single-instance guard, as its arguments tell it.
    add_executable(osil_process_test_helper tests/process_test_helper.cpp)
    target_link_libraries(osil_process_test_helper PRIVATE osil_process osil_sync osil_text)
    set_target_properties(osil_process_test_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

    brontheim_add_test(osil_named_event_test
        SOURCES tests/named_event_test.cpp tests/process_test_support.cpp
        LIBS osil_process osil_sync osil_text
    )
    brontheim_add_test(osil_runtime_folder_test
        SOURCES tests/runtime_folder_test.cpp
        LIBS osil_process osil_sync osil_text osil_files brontheim_testsupport
    )
    brontheim_add_test(osil_process_test
        SOURCES tests/process_test.cpp tests/process_test_support.cpp
        LIBS osil_process osil_sync osil_text
    )
    brontheim_add_test(osil_stop_signals_test
        SOURCES tests/stop_signals_test.cpp tests/process_test_support.cpp
        LIBS osil_process osil_sync osil_text
    )
    brontheim_add_test(osil_process_image_test
        SOURCES tests/process_image_test.cpp tests/process_test_support.cpp
        LIBS osil_process osil_sync osil_text
    )
    foreach(test_target osil_named_event_test osil_process_test osil_process_image_test osil_stop_signals_test)
        add_dependencies(${test_target} osil_process_test_helper)
        target_compile_definitions(${test_target} PRIVATE
            PROCESS_TEST_HELPER="$<TARGET_FILE:osil_process_test_helper>")
    endforeach()
endif()
