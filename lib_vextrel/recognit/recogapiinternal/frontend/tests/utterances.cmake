# Utterance files and builders: the file calls and image parsers on their own, and builders
# filled from a running front end, read back by an independent reader.
brontheim_add_test(recog_utterances_files_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/utterances_files_test.cpp
    LIBS recog_testsupport brontheim_testsupport)
brontheim_add_test(recog_utterances_live_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/utterances_live_test.cpp
    LIBS recog_testsupport brontheim_testsupport)
target_compile_definitions(recog_utterances_live_test PRIVATE
    UTTERANCE_FILES_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/utterances_files.py")
