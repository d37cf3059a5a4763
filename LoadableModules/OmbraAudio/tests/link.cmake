# The headset link end to end: a real DRVCOMM session and the headset streams over loopback TCP
# against the headset simulator process.
brontheim_add_test(ombraaudio_link_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_test.cpp
    LIBS ombraaudio_streams headset_sim_support brontheim_testsupport)
