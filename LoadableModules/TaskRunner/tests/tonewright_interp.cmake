# The embedded interpreter, one interpreter at a time: each test case runs in its own process
# under CTest, and the cases that may leave a thread behind fork a copy of the test.
brontheim_add_test(taskrunner_tonewright_interp_test
    SOURCES
        tests/tonewright_interp_lifecycle_test.cpp
        tests/tonewright_interp_operations_test.cpp
        tests/tonewright_interp_scripts_test.cpp
        ${PROJECT_SOURCE_DIR}/testing/support/lsan_libpython.cpp
    LIBS taskrunner_tonewright_interp taskrunner_tonewright_objects taskrunner_archive taskrunner_zip
         taskrunner_vadmodel brontheim_testsupport
)
target_compile_definitions(taskrunner_tonewright_interp_test PRIVATE
    TASKPKG_SCRIPT="${PROJECT_SOURCE_DIR}/testing/taskpkg/taskpkg.py")

# The same over the voice package the build installs beside the module library.
brontheim_add_test(taskrunner_tonewright_interp_voice_test
    SOURCES tests/tonewright_interp_voice_test.cpp ${PROJECT_SOURCE_DIR}/testing/support/lsan_libpython.cpp
    LIBS taskrunner_tonewright_interp taskrunner_tonewright_objects brontheim_testsupport
)
tonewright_test_uses_voice_package(taskrunner_tonewright_interp_voice_test)

# The interpreter in a library loaded with local symbols, from a program without libpython.
add_library(taskrunner_tonewright_interp_test_plugin MODULE tests/tonewright_interp_plugin.cpp)
target_link_libraries(taskrunner_tonewright_interp_test_plugin PRIVATE
    taskrunner_tonewright_interp taskrunner_tonewright_objects brontheim_testsupport)
set_target_properties(taskrunner_tonewright_interp_test_plugin PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests CXX_VISIBILITY_PRESET hidden)
brontheim_add_test(taskrunner_tonewright_interp_local_test
    SOURCES tests/tonewright_interp_local_test.cpp ${PROJECT_SOURCE_DIR}/testing/support/lsan_libpython.cpp
    LIBS taskrunner_headers brontheim_testsupport
)
add_dependencies(taskrunner_tonewright_interp_local_test taskrunner_tonewright_interp_test_plugin)
target_compile_definitions(taskrunner_tonewright_interp_local_test PRIVATE
    INTERP_PLUGIN="$<TARGET_FILE:taskrunner_tonewright_interp_test_plugin>")
