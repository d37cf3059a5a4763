# The Python-backed objects against a bare interpreter started once per process (ctest runs each
# case in a process of its own): handles, the exception and its tracebacks, handles used from
# several threads; and a process whose handles outlive its interpreter.
brontheim_add_test(taskrunner_tonewright_objects_test
    SOURCES
        tests/tonewright_objects_support.cpp
        tests/tonewright_objects_handles_test.cpp
        tests/tonewright_objects_exception_test.cpp
    LIBS taskrunner_tonewright_objects brontheim_testsupport
)
