# The training helper thread with the choice of repetitions and batches.
recog_add_family(vextrel_recog_training_helper
    ${CMAKE_CURRENT_LIST_DIR}/TRAINHELPER.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TRAINBATCH.cpp)
