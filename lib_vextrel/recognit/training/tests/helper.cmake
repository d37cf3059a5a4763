# The training helper: batches, stored repetitions, the helper thread's replies and the hand-over
# of trained models, over an instance whose training queues the test takes over; the final
# training of spoken words (espeak-ng, sox, the offline feature chain of recogtools) end to end.
brontheim_add_test(recog_training_helper_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/training_helper_test.cpp
    LIBS recog_testsupport vextrel_recognizer recogtools brontheim_testsupport)
