# Recognizer control and judging on a task built over the shared harness (one task per process).
tonewright_task_add_test(taskrunner_tonewright_task_recognition_test
    SOURCES tests/tonewright_task_recognition_test.cpp
    LIBS host_utilities)
