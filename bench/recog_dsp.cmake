# The integer log domain's log-add beside a floating-point log-sum, and one frame's FHT and
# Hartley power.
if(TARGET vextrel_recognizer)
    brontheim_add_benchmark(recog_dsp_bench recog_dsp_bench.cpp)
    target_link_libraries(recog_dsp_bench PRIVATE vextrel_recognizer)
endif()
