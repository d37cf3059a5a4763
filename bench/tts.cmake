# Text-to-speech: say() to first buffer through the facade, beside espeak-ng's own synthesis.
if(TARGET host_tts AND TARGET speech_standin_common)
    brontheim_add_benchmark(tts_bench tts_bench.cpp)
    target_link_libraries(tts_bench PRIVATE host_tts speech_standin_common)
endif()
