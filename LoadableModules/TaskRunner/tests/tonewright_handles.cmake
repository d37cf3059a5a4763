# The dialog, node and link handles in the engine's interpreter (one per process; ctest runs each
# case in a process of its own): dialogs built from a parsed application, their attributes, help
# prompts, errors and the grammar handle records with their signatures.
brontheim_add_test(taskrunner_tonewright_handles_test
    SOURCES
        tests/tonewright_objects_support.cpp
        ${PROJECT_SOURCE_DIR}/testing/support/lsan_libpython.cpp
        tests/tonewright_handles_support.cpp
        tests/tonewright_handles_build_test.cpp
        tests/tonewright_handles_attributes_test.cpp
        tests/tonewright_handles_signature_test.cpp
    LIBS taskrunner_tonewright_handles taskrunner_tonewright_objects taskrunner_tonewright_interp
         taskrunner_archive taskrunner_zip taskrunner_vadmodel brontheim_testsupport
)
tonewright_test_uses_voice_package(taskrunner_tonewright_handles_test)
