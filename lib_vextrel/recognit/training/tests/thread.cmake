# The training thread over a live instance fed by the clip feeder (tone bursts, espeak-ng words).
brontheim_add_test(recog_training_thread_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/training_thread_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/training_thread_enrolment_test.cpp
    LIBS recog_testsupport vextrel_recognizer brontheim_testsupport)
