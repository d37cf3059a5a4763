# The voice-application model and the application.xml reader. expat's UTF-16 build is linked
# statically with its symbols kept out of the dynamic symbol table, as the host does, so a library
# in the same process that uses the UTF-8 build is not bound to it.
find_library(EXPATW_STATIC_LIBRARY NAMES libexpatw.a REQUIRED)
add_library(taskrunner_vadmodel OBJECT
    Vad/VadLinkType.cpp
    Vad/VadDialog.cpp
    Vad/VadApplication.cpp
    Vad/VadApplicationParser.cpp
)
target_link_libraries(taskrunner_vadmodel PUBLIC taskrunner_headers ${EXPATW_STATIC_LIBRARY}
    "-Wl,--exclude-libs,libexpatw.a")
set_property(GLOBAL APPEND PROPERTY TASKRUNNER_PARTS taskrunner_vadmodel)
