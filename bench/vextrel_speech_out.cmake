# The speech-out path (output filter, 11025 to 16000 Hz conversion, submission) beside one bare
# libsoxr conversion of the same samples.
find_library(VEXTREL_SPEECH_OUT_BENCH_SOXR soxr)
if(VEXTREL_SPEECH_OUT_BENCH_SOXR)
    brontheim_add_benchmark(vextrel_speech_out_bench vextrel_speech_out_bench.cpp)
    target_link_libraries(vextrel_speech_out_bench PRIVATE vextrel_ipm_core ${VEXTREL_SPEECH_OUT_BENCH_SOXR})
endif()
