# The training helper thread with the choice of repetitions and batches.
target_sources(recog_train PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/TRAINHELPER.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TRAINBATCH.cpp)
