# The dialog, node and link handles in the engine's interpreter (one per process; ctest runs each
# case in a process of its own): dialogs built from a parsed application, their attributes, help
# prompts, errors and the grammar handle records with their signatures.
brontheim_add_test(taskrunner_tonewright_handles_test
    SOURCES
        tests/tonewright_objects_support.cpp
        tests/tonewright_objects_lsan.cpp
        tests/tonewright_handles_support.cpp
        tests/tonewright_handles_build_test.cpp
        tests/tonewright_handles_attributes_test.cpp
        tests/tonewright_handles_signature_test.cpp
    LIBS taskrunner_tonewright_handles taskrunner_tonewright_objects taskrunner_tonewright_interp
         taskrunner_archive taskrunner_zip taskrunner_vadmodel brontheim_testsupport
)

# The voice package's folder is known once its part has been read.
function(tonewright_handles_tests_find_voice_package)
    if(TARGET taskrunner_tonewright_handles_test AND TARGET tonewright_voicepkg)
        target_compile_definitions(taskrunner_tonewright_handles_test PRIVATE
            TONEWRIGHT_PYTHON_DIR="${TONEWRIGHT_PYTHON_DIR}")
        add_dependencies(taskrunner_tonewright_handles_test tonewright_voicepkg)
    endif()
endfunction()
cmake_language(DEFER CALL tonewright_handles_tests_find_voice_package)
