# The last prompt as a script reads it back after each of its writers (the task, the script's own
# assignment to the voice module), over the shared harness (tests/tonewright_task_load.cmake's
# tonewright_task_add_test).
tonewright_task_add_test(taskrunner_tonewright_task_lastprompt_test
    SOURCES tests/tonewright_task_lastprompt_test.cpp)
