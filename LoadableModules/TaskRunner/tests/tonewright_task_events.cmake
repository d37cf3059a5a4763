# The REX queue alone: names, counts, the queued signal and producers on several threads.
brontheim_add_test(taskrunner_tonewright_rexevents_test
    SOURCES
        Tonewright/Task/RexEvents.cpp
        tests/tonewright_rexevents_test.cpp
    LIBS
        taskrunner_headers brontheim_testsupport
)

# The dispatcher over the whole task on its real threads (tests/tonewright_task_load.cmake's
# harness): dispositions by state, priority prompts, injected words, pause, shutdown.
tonewright_task_add_test(taskrunner_tonewright_task_events_test
    SOURCES tests/tonewright_task_events_dispatch_test.cpp)
