# The voice-application runtime in the engine's interpreter (PyRex with the voice package), started
# once per process (ctest runs each case in a process of its own): prototypes from a parsed
# application.xml, dialogs entered and left with their last prompts, current nodes, help prompts,
# the global-word table and the errors.
brontheim_add_test(taskrunner_tonewright_runtime_test
    SOURCES
        tests/tonewright_objects_support.cpp
        ${PROJECT_SOURCE_DIR}/testing/support/lsan_libpython.cpp
        tests/tonewright_runtime_test.cpp
    LIBS
        taskrunner_tonewright_runtime taskrunner_tonewright_handles taskrunner_tonewright_objects
        taskrunner_tonewright_interp taskrunner_archive taskrunner_zip taskrunner_vadmodel
        brontheim_testsupport
)
tonewright_test_uses_voice_package(taskrunner_tonewright_runtime_test)
