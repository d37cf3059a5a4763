# The voice-application engine's Python-backed objects: handles owning references to the scripts'
# objects and the exception carrying a Python error with its traceback (Debian's CPython 3.11).
find_package(PkgConfig REQUIRED)
pkg_check_modules(PYTHON3_EMBED REQUIRED IMPORTED_TARGET python3-embed)
add_library(taskrunner_tonewright_objects OBJECT
    Tonewright/PythonException.cpp
    Tonewright/PythonBackedObject.cpp
    Tonewright/Callable.cpp
    Tonewright/GlobalWord.cpp
    Tonewright/PyUnicode.cpp
    Tonewright/UnloadProhibitor.cpp
)
target_link_libraries(taskrunner_tonewright_objects PUBLIC taskrunner_headers PkgConfig::PYTHON3_EMBED)
set_property(GLOBAL APPEND PROPERTY TASKRUNNER_PARTS taskrunner_tonewright_objects)
