# The training dictionary, the training network and the Baum-Welch passes with their buffers.
recog_add_family(vextrel_recog_training_bw
    ${CMAKE_CURRENT_LIST_DIR}/TRVOCAB.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TRNET.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TRBW.cpp)
