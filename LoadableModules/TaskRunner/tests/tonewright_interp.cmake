# The embedded interpreter, one interpreter at a time: each test case runs in its own process
# under CTest, and the cases that may leave a thread behind fork a copy of the test.
brontheim_add_test(taskrunner_tonewright_interp_test
    SOURCES
        tests/tonewright_interp_lifecycle_test.cpp
        tests/tonewright_interp_operations_test.cpp
        tests/tonewright_interp_scripts_test.cpp
    LIBS taskrunner_tonewright_interp taskrunner_tonewright_objects taskrunner_archive taskrunner_zip
         taskrunner_vadmodel brontheim_testsupport
)
target_compile_definitions(taskrunner_tonewright_interp_test PRIVATE
    TASKPKG_SCRIPT="${PROJECT_SOURCE_DIR}/testing/taskpkg/taskpkg.py")
