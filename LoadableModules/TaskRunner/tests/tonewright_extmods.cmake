# The extension modules' functions in the engine's interpreter (one per process; ctest runs each
# case in a process of its own) against a recording context.
brontheim_add_test(taskrunner_tonewright_extmods_test
    SOURCES
        tests/tonewright_extmods_context.cpp
        tests/tonewright_extmods_functions_test.cpp
        tests/tonewright_objects_support.cpp
        ${PROJECT_SOURCE_DIR}/testing/support/lsan_libpython.cpp
    LIBS taskrunner_tonewright_extmods taskrunner_tonewright_runtime taskrunner_tonewright_handles
         taskrunner_tonewright_objects taskrunner_tonewright_interp taskrunner_archive taskrunner_zip
         taskrunner_vadmodel taskrunner_properties audio_path_controller brontheim_testsupport
)
tonewright_test_uses_voice_package(taskrunner_tonewright_extmods_test)
