# The voice-application archive reader over archives from the package builder; the script cipher
# cross-checked with openssl; the scripts handed to a recording interpreter.
brontheim_add_test(taskrunner_archive_test
    SOURCES
        tests/archive_reader_test.cpp
        tests/archive_scripts_test.cpp
    LIBS taskrunner_archive taskrunner_zip taskrunner_vadmodel brontheim_testsupport
)
target_compile_definitions(taskrunner_archive_test PRIVATE
    TASKPKG_SCRIPT="${PROJECT_SOURCE_DIR}/testing/taskpkg/taskpkg.py")
