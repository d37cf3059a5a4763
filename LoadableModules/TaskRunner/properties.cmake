# The config.xml descriptor reader (over expat's UTF-16 build, as the host links it) and the
# typed task configuration values.
add_library(taskrunner_properties OBJECT
    Vad/VadPropertiesParser.cpp
    Vad/VadPropertiesReader.cpp
    Config/TaskPropertiesReader.cpp
    Config/ConfigValueInfo.cpp
    Config/ConfigValueStore.cpp
)
target_link_libraries(taskrunner_properties PUBLIC taskrunner_headers NUVO_ExpatUtf16)
set_property(GLOBAL APPEND PROPERTY TASKRUNNER_PARTS taskrunner_properties)
