# The Python-backed objects in the engine's interpreter, started once per process (ctest runs each
# case in a process of its own): handles, the exception and its tracebacks, handles used from
# several threads; and a process whose handles outlive its interpreter.
set(tonewright_objects_test_libs
    taskrunner_tonewright_objects taskrunner_tonewright_interp taskrunner_archive taskrunner_zip
    taskrunner_vadmodel brontheim_testsupport)
brontheim_add_test(taskrunner_tonewright_objects_test
    SOURCES
        tests/tonewright_objects_support.cpp
        ${PROJECT_SOURCE_DIR}/testing/support/lsan_libpython.cpp
        tests/tonewright_objects_handles_test.cpp
        tests/tonewright_objects_exception_test.cpp
        tests/tonewright_objects_threads_test.cpp
    LIBS ${tonewright_objects_test_libs}
)
brontheim_add_test(taskrunner_tonewright_objects_finalize_test
    SOURCES tests/tonewright_objects_finalize_test.cpp ${PROJECT_SOURCE_DIR}/testing/support/lsan_libpython.cpp
    LIBS ${tonewright_objects_test_libs}
)
tonewright_test_uses_voice_package(taskrunner_tonewright_objects_test taskrunner_tonewright_objects_finalize_test)
