# The task's speech output (prompts, end of speech, help prompt, beeps, text-to-speech overrides,
# playing and recording) and its device, state and training callbacks with the scanner and printer
# power, over the shared harness (tests/tonewright_task_load.cmake's tonewright_task_add_test).
tonewright_task_add_test(taskrunner_tonewright_task_speech_test
    SOURCES
        tests/tonewright_task_speech_probe.h
        tests/tonewright_task_speech_output_test.cpp
        tests/tonewright_task_speech_callbacks_test.cpp)
