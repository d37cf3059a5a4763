# _voice.get_last_prompt in a script loop beside a bare lock release in an extension function.
if(TARGET taskrunner_tonewright_extmods AND TARGET taskrunner_tonewright_runtime AND TARGET brontheim_testsupport)
    brontheim_add_benchmark(tonewright_extmods_bench tonewright_extmods_bench.cpp)
    target_link_libraries(tonewright_extmods_bench PRIVATE taskrunner_tonewright_extmods
        taskrunner_tonewright_runtime taskrunner_tonewright_handles taskrunner_tonewright_objects
        taskrunner_tonewright_interp taskrunner_archive taskrunner_zip taskrunner_vadmodel taskrunner_properties
        audio_path_controller brontheim_testsupport)
    target_include_directories(tonewright_extmods_bench PRIVATE ${PROJECT_SOURCE_DIR})
endif()
