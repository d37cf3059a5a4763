# Vector quantisation with its built-in codebook, and the automatic gain control.
set(fevq_builtin_codebook ${CMAKE_CURRENT_SOURCE_DIR}/codebook/default.cb)
set(fevq_builtin_source ${CMAKE_CURRENT_BINARY_DIR}/FEVQBuiltinCodebook.cpp)
add_custom_command(
    OUTPUT ${fevq_builtin_source}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${fevq_builtin_codebook} -DOUTPUT=${fevq_builtin_source}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/codebook/EmbedCodebook.cmake
    DEPENDS ${fevq_builtin_codebook} ${CMAKE_CURRENT_SOURCE_DIR}/codebook/EmbedCodebook.cmake
            ${PROJECT_SOURCE_DIR}/cmake/EmbedBytes.cmake
    COMMENT "Embedding the built-in codebook")
recog_add_family(vextrel_recog_fe_vq FEVQ.cpp FEAGC.cpp ${fevq_builtin_source})
