# The engine's handles of the scripts' dialogs, nodes and links: built from the application's
# model, read and written attribute by attribute, and the dialogs' grammar handle records.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PYTHON3_EMBED REQUIRED IMPORTED_TARGET python3-embed)
add_library(taskrunner_tonewright_handles OBJECT
    Tonewright/HandleSupport.cpp
    Tonewright/DialogInstance.cpp
    Tonewright/NodeInstance.cpp
    Tonewright/LinkInstance.cpp
    Tonewright/DialogGrammarHandles.cpp
)
target_link_libraries(taskrunner_tonewright_handles PUBLIC taskrunner_headers PkgConfig::PYTHON3_EMBED)
set_property(GLOBAL APPEND PROPERTY TASKRUNNER_PARTS taskrunner_tonewright_handles)
