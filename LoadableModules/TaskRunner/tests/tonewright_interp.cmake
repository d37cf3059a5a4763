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

# The same over the voice package the build installs beside the module library.
brontheim_add_test(taskrunner_tonewright_interp_voice_test
    SOURCES tests/tonewright_interp_voice_test.cpp
    LIBS taskrunner_tonewright_interp taskrunner_tonewright_objects brontheim_testsupport
)
function(tonewright_interp_voice_test_package)
    if(TARGET taskrunner_tonewright_interp_voice_test AND TARGET tonewright_voicepkg)
        add_dependencies(taskrunner_tonewright_interp_voice_test tonewright_voicepkg)
        target_compile_definitions(taskrunner_tonewright_interp_voice_test PRIVATE
            TONEWRIGHT_PYTHON_DIR="${TONEWRIGHT_PYTHON_DIR}")
    endif()
endfunction()
cmake_language(DEFER CALL tonewright_interp_voice_test_package)
