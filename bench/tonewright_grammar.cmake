# The vocabulary signature of a 200-node, 2000-word dialog beside the same walk written in Python
# with hashlib.
if(TARGET taskrunner_tonewright_handles AND TARGET tonewright_voicepkg AND TARGET brontheim_testsupport)
    brontheim_add_benchmark(tonewright_grammar_bench tonewright_grammar_bench.cpp)
    target_link_libraries(tonewright_grammar_bench PRIVATE taskrunner_tonewright_handles
        taskrunner_tonewright_objects taskrunner_tonewright_interp taskrunner_archive taskrunner_zip
        taskrunner_vadmodel brontheim_testsupport)
    target_include_directories(tonewright_grammar_bench PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(tonewright_grammar_bench PRIVATE TONEWRIGHT_PYTHON_DIR="${TONEWRIGHT_PYTHON_DIR}")
    add_dependencies(tonewright_grammar_bench tonewright_voicepkg)
endif()
