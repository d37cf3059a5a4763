# Wave audio layer: buffer written -> done notification latency and allocations per buffer.
if(TARGET platform_waveaudio)
    brontheim_add_benchmark(waveaudio_bench waveaudio_bench.cpp)
    target_link_libraries(waveaudio_bench PRIVATE platform_waveaudio)
endif()
