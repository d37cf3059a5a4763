# The word-model trainer and the training scores of its models.
target_sources(recog_train PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/TRESTIMATE.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TRTRAINER.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TRTRAINERSETUP.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TRVQTRANSITIONS.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TRSCORE.cpp)
