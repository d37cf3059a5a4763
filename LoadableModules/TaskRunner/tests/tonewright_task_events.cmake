# The REX queue alone: names, counts, the queued signal and producers on several threads.
brontheim_add_test(taskrunner_tonewright_rexevents_test
    SOURCES
        Tonewright/RexEvents.cpp
        tests/tonewright_rexevents_test.cpp
    LIBS
        taskrunner_headers brontheim_testsupport
)
