# The word-model trainer and the training scores of its models.
recog_add_family(vextrel_recog_training_trainer
    ${CMAKE_CURRENT_LIST_DIR}/TRTRAINER.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TRTRAINERSETUP.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TRSCORE.cpp)
