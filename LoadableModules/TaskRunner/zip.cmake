# ZIP archives read from memory (minizip over a memory file).
add_library(taskrunner_zip OBJECT Zip/InMemoryUnzipFile.cpp)
target_link_libraries(taskrunner_zip PUBLIC taskrunner_headers PkgConfig::MINIZIP)
set_property(GLOBAL APPEND PROPERTY TASKRUNNER_PARTS taskrunner_zip)
