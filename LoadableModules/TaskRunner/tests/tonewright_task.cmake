# The voice-application task's tests, one file per concern.
foreach(concern load events dialogs grammar recognition commandwords speech devicemessage lastprompt)
    include(${CMAKE_CURRENT_SOURCE_DIR}/tests/tonewright_task_${concern}.cmake)
endforeach()
