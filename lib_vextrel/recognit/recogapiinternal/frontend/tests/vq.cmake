# Vector quantisation and gain control.
brontheim_add_test(recog_vq_codebook_test
    SOURCES vq_codebook_test.cpp
    LIBS recog_vq brontheim_testsupport)
target_compile_definitions(recog_vq_codebook_test
    PRIVATE FEVQ_TEST_CODEBOOK_DIR="${CMAKE_CURRENT_SOURCE_DIR}/../codebook")
brontheim_add_test(recog_vq_quantise_test
    SOURCES vq_quantise_test.cpp
    LIBS recog_vq brontheim_testsupport)
brontheim_add_test(recog_vq_agc_test
    SOURCES agc_test.cpp
    LIBS recog_testsupport socksend_test_support)
# The gain loop through the front-end thread and the clip feeder.
brontheim_add_test(recog_vq_agc_loop_test
    SOURCES agc_loop_test.cpp
    LIBS recog_testsupport)
