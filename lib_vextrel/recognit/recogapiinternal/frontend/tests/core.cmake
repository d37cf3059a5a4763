# The front-end system: pipeline, thread, client services and utterance features.
brontheim_add_test(recog_fecore_frontend_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fecore_frontend_test.cpp
    LIBS recog_testsupport brontheim_testsupport)
