# The word-model trainer over stored utterances of spoken words (espeak-ng, sox, the offline
# feature chain of recogtools), its training scores and statistics.
brontheim_add_test(recog_training_trainer_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/training_trainer_test.cpp
    LIBS recog_testsupport vextrel_recognizer recogtools brontheim_testsupport)
