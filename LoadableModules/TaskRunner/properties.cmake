# The config.xml descriptor reader (over expat's UTF-16 build, as the host links it) and the
# typed task configuration values.
find_library(EXPATW_STATIC_LIBRARY NAMES libexpatw.a REQUIRED)
add_library(taskrunner_properties OBJECT
    Vad/VadPropertiesParser.cpp
    Vad/VadPropertiesReader.cpp
    Config/TaskPropertiesReader.cpp
    Config/ConfigValueInfo.cpp
    Config/ConfigValueStore.cpp
)
target_link_libraries(taskrunner_properties PUBLIC taskrunner_headers ${EXPATW_STATIC_LIBRARY})
# expat's symbols stay out of the module's dynamic symbol table, as in the host.
target_link_options(taskrunner_properties INTERFACE "LINKER:--exclude-libs,libexpatw.a")
set_property(GLOBAL APPEND PROPERTY TASKRUNNER_PARTS taskrunner_properties)
