# The device-message dialog and the task's small script-facing operations. The dialog's record,
# script module and queue in the engine's interpreter (one per process; ctest runs each case in a
# process of its own) over a context that hands the module's calls to the dialog.
brontheim_add_test(taskrunner_tonewright_task_devicemessage_dialog_test
    SOURCES
        Tonewright/Task/DeviceMessageDialog.cpp
        Tonewright/Task/DeviceMessageModule.cpp
        tests/tonewright_extmods_context.cpp
        tests/tonewright_objects_support.cpp
        ${PROJECT_SOURCE_DIR}/testing/support/lsan_libpython.cpp
        tests/tonewright_task_devicemessage_dialog_test.cpp
    LIBS taskrunner_tonewright_extmods taskrunner_tonewright_runtime taskrunner_tonewright_handles
         taskrunner_tonewright_objects taskrunner_tonewright_interp taskrunner_archive taskrunner_zip
         taskrunner_vadmodel taskrunner_properties audio_path_controller brontheim_testsupport
)
tonewright_test_uses_voice_package(taskrunner_tonewright_task_devicemessage_dialog_test)

# The task's small script-facing operations over the shared harness (tonewright_task_load.cmake).
tonewright_task_add_test(taskrunner_tonewright_task_devicemessage_scriptops_test
    SOURCES tests/tonewright_task_devicemessage_scriptops_test.cpp)
