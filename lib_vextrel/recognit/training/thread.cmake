# The training thread: the enrolment states, the capture and checks of the utterances.
target_sources(recog_train PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/TRAINTHREAD.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TRAINTHREADUTT.cpp)
