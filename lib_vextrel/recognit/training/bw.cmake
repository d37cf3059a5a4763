# The training dictionary, the training network and the Baum-Welch passes with their buffers.
target_sources(recog_train PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/TRVOCAB.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TRNET.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TRBW.cpp)
