# The voice-application task built whole over the task harness's fakes: an injected word to the
# next speak call beside the same turn's script work run directly, loading PickingDemo beside an
# interpreter process importing the voice package, and _voice.get_last_prompt on the task beside a
# bare lock release.
if(TARGET taskrunner_tonewright_task_support AND TARGET tonewright_voicepkg)
    brontheim_add_benchmark(tonewright_task_bench tonewright_task_bench.cpp
        ${PROJECT_SOURCE_DIR}/testing/support/lsan_libpython.cpp)
    target_link_libraries(tonewright_task_bench PRIVATE taskrunner_tonewright_task_support)
    target_include_directories(tonewright_task_bench PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(tonewright_task_bench PRIVATE
        TONEWRIGHT_PYTHON_DIR="${TONEWRIGHT_PYTHON_DIR}"
        PICKING_DEMO_DIR="${PROJECT_SOURCE_DIR}/data/TaskSamples/PickingDemo")
    add_dependencies(tonewright_task_bench tonewright_voicepkg)
endif()
