# Dialog grammars of the voice-application task, built whole over the shared harness: the grammar
# nodes and links the recognizer receives, speak-ahead against the Python reference model
# (tonewright_task_grammar_model.py), the command-word part and wake-up phrase, and the cache.
tonewright_task_add_test(taskrunner_tonewright_task_grammar_test
    SOURCES tests/tonewright_task_grammar_build_test.cpp)
target_compile_definitions(taskrunner_tonewright_task_grammar_test PRIVATE
    TONEWRIGHT_GRAMMAR_MODEL="${CMAKE_CURRENT_SOURCE_DIR}/tests/tonewright_task_grammar_model.py")
