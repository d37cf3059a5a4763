# Vector quantisation with its built-in codebook, and the automatic gain control.
include(${PROJECT_SOURCE_DIR}/lib_vextrel/recognit/cmake/EmbedImage.cmake)
recog_embed_image(fevq_builtin_source
    INPUT ${CMAKE_CURRENT_SOURCE_DIR}/codebook/default.cb
    FUNCTION FEVQ_getBuiltinCodebook
    HEADER lib_vextrel/recognit/recogapiinternal/frontend/FEVQ.h
    SOURCE FEVQBuiltinCodebook.cpp
    COMMENT "Embedding the built-in codebook")
# A stage of its own, on the signal processing.
recog_add_stage(recog_vq FEVQ.cpp FEAGC.cpp ${fevq_builtin_source})
target_link_libraries(recog_vq PUBLIC recog_dsp)
