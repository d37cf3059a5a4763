# Wave audio layer: buffer written -> done notification latency and allocations per buffer.
if(TARGET platform_waveaudio)
    brontheim_add_benchmark(waveaudio_bench waveaudio_bench.cpp)
    target_link_libraries(waveaudio_bench PRIVATE platform_waveaudio)
endif()
# Audio path controller: mixer CPU per second of 16 kHz audio and allocations per mixed packet.
if(TARGET audio_path_controller)
    brontheim_add_benchmark(audio_path_mixer_bench ${PROJECT_SOURCE_DIR}/LoadableModules/AudioPathController/bench/MixerBench.cpp)
    target_link_libraries(audio_path_mixer_bench PRIVATE audio_path_controller)
endif()
