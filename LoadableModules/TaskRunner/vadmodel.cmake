# The voice-application model and the application.xml reader (over expat's UTF-16 build).
add_library(taskrunner_vadmodel OBJECT
    Vad/VadLinkType.cpp
    Vad/VadDialog.cpp
    Vad/VadApplication.cpp
    Vad/VadApplicationParser.cpp
)
target_link_libraries(taskrunner_vadmodel PUBLIC taskrunner_headers NUVO_ExpatUtf16)
set_property(GLOBAL APPEND PROPERTY TASKRUNNER_PARTS taskrunner_vadmodel)
