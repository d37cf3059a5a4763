# The training dictionary, the training network and the Baum-Welch passes.
brontheim_add_test(recog_training_bw_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/training_bw_test.cpp
    LIBS vextrel_platform_testsupport recog_train recog_fileio recog_test_fakes brontheim_testsupport)
