# Tests of audio intake and speech detection.
brontheim_add_test(recog_intake_ring_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/intake_ring_test.cpp
    LIBS recog_intake brontheim_testsupport)
brontheim_add_test(recog_intake_preprocessor_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/intake_preprocessor_test.cpp ${CMAKE_CURRENT_LIST_DIR}/IntakeAudio.cpp
    LIBS recog_intake brontheim_testsupport)
brontheim_add_test(recog_intake_spchdet_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/intake_spchdet_test.cpp ${CMAKE_CURRENT_LIST_DIR}/IntakeAudio.cpp
        ${CMAKE_CURRENT_LIST_DIR}/IntakeEnergy.cpp
    LIBS recog_frontend brontheim_testsupport)
brontheim_add_test(recog_intake_background_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/intake_background_test.cpp
    LIBS recog_testsupport brontheim_testsupport)
