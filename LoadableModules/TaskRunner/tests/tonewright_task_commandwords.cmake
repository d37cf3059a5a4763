# The task's command words. The "commandword" script module in the engine's interpreter (one per
# process; ctest runs each case in a process of its own) against a recording context.
brontheim_add_test(taskrunner_tonewright_task_commandwords_module_test
    SOURCES
        Tonewright/Task/CommandWordModule.cpp
        tests/tonewright_extmods_context.cpp
        tests/tonewright_objects_support.cpp
        ${PROJECT_SOURCE_DIR}/testing/support/lsan_libpython.cpp
        tests/tonewright_task_commandwords_module_test.cpp
    LIBS taskrunner_tonewright_extmods taskrunner_tonewright_runtime taskrunner_tonewright_handles
         taskrunner_tonewright_objects taskrunner_tonewright_interp taskrunner_archive taskrunner_zip
         taskrunner_vadmodel taskrunner_properties audio_path_controller brontheim_testsupport
)
tonewright_test_uses_voice_package(taskrunner_tonewright_task_commandwords_module_test)

# The command words of a task built whole over the shared harness (tests/tonewright_task_load.cmake).
tonewright_task_add_test(taskrunner_tonewright_task_commandwords_record_test
    SOURCES tests/tonewright_task_commandwords_record_test.cpp)
tonewright_task_add_test(taskrunner_tonewright_task_commandwords_dialog_test
    SOURCES tests/tonewright_task_commandwords_dialog_test.cpp)
