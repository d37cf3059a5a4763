# The training thread: the enrolment states, the capture and checks of the utterances.
recog_add_family(vextrel_recog_training_thread
    ${CMAKE_CURRENT_LIST_DIR}/TRAINTHREAD.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TRAINTHREADUTT.cpp)
