# Dialog execution on a task built over the shared harness (one task per process): link choice and
# traversal, launch_dialog's refusals and unwinding, links back to the current node, global links
# into the command-word dialog, device messages before a node prompt, and pause and resume at a
# node.
tonewright_task_add_test(taskrunner_tonewright_task_dialogs_test
    SOURCES tests/tonewright_task_dialogs_test.cpp)
