# Task storage: the package folders, the unpacking of a package and the last-package record.
add_library(taskrunner_storage OBJECT Storage/TaskStorage.cpp)
target_link_libraries(taskrunner_storage PUBLIC taskrunner_headers)
set_property(GLOBAL APPEND PROPERTY TASKRUNNER_PARTS taskrunner_storage)
