# The speech-output service: VSpeakTxt to the first PCM beside the text-to-speech facade's say()
# to its first buffer, over the VAutoV5 stand-in engine speaking through espeak-ng.
if(TARGET standin_vautov5 AND TARGET tts_adapter_VAutoV5)
    brontheim_add_benchmark(vextrel_speak_bench vextrel_speak_bench.cpp)
    target_link_libraries(vextrel_speak_bench PRIVATE vextrel_ipm_core zedov32 tts_engines)
    add_dependencies(vextrel_speak_bench standin_vautov5)
    target_compile_definitions(vextrel_speak_bench PRIVATE
        SPEAK_BENCH_VAUTOV5_ENGINE="$<TARGET_FILE:standin_vautov5>"
        SPEAK_BENCH_VOICE_DATA="${PROJECT_SOURCE_DIR}/data/Common/Modules/VoiceModule_en_US_6")
endif()
