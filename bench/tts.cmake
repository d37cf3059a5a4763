# Text-to-speech: say() to first buffer through the facade (Null voice, and the VAutoV5 adapter
# over its stand-in engine speaking through espeak-ng), beside espeak-ng's own synthesis.
if(TARGET host_tts AND TARGET speech_standin_common)
    brontheim_add_benchmark(tts_bench tts_bench.cpp)
    target_link_libraries(tts_bench PRIVATE tts_engines speech_standin_common)
    find_library(TTS_BENCH_ESPEAK_NG espeak-ng)
    find_path(TTS_BENCH_ESPEAK_NG_INCLUDE espeak-ng/speak_lib.h)
    if(TARGET standin_vautov5 AND TARGET tts_adapter_VAutoV5 AND TTS_BENCH_ESPEAK_NG AND TTS_BENCH_ESPEAK_NG_INCLUDE)
        add_dependencies(tts_bench standin_vautov5)
        target_include_directories(tts_bench PRIVATE ${TTS_BENCH_ESPEAK_NG_INCLUDE})
        target_link_libraries(tts_bench PRIVATE ${TTS_BENCH_ESPEAK_NG})
        target_compile_definitions(tts_bench PRIVATE
            TTS_BENCH_VAUTOV5_ENGINE="$<TARGET_FILE:standin_vautov5>"
            TTS_BENCH_VOICE_DATA="${PROJECT_SOURCE_DIR}/data/Common/Modules/VoiceModule_en_US_6")
    endif()
endif()
