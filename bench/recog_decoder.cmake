# The decoder's frame step over loop grammars of 10, 200 and 1000 words, at the default beam and
# with the beam wide open: time per frame, active states per frame and time per active state.
if(TARGET vextrel_recognizer AND TARGET brontheim_testsupport)
    brontheim_add_benchmark(recog_decoder_bench recog_decoder_bench.cpp)
    # The word models and frames of the decoder tests (their support header needs GoogleTest).
    target_link_libraries(recog_decoder_bench PRIVATE vextrel_recognizer brontheim_testsupport)
endif()
