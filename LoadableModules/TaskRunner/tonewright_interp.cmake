# The voice-application engine's embedded interpreter (Debian's CPython 3.11): start and end, the
# engine's operations into the scripts, the helper module _pyrex_util, the context wrapper and the
# registration of the scripts' extension modules.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PYTHON3_EMBED REQUIRED IMPORTED_TARGET python3-embed)
add_library(taskrunner_tonewright_interp OBJECT
    Tonewright/PyRex.cpp
    Tonewright/PyRexUtilSource.cpp
    Tonewright/RexContextWrapper.cpp
    Tonewright/ExtensionModules.cpp
)
target_link_libraries(taskrunner_tonewright_interp PUBLIC taskrunner_headers PkgConfig::PYTHON3_EMBED ${CMAKE_DL_LIBS})
set_property(GLOBAL APPEND PROPERTY TASKRUNNER_PARTS taskrunner_tonewright_interp)
