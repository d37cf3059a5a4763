# The voice-application runtime: dialog prototypes, the stack of running dialogs, the last prompt
# and the scripts' global-word table, over the dialog handles (Debian's CPython 3.11).
# Built once the handles part is there.
if(TARGET taskrunner_tonewright_handles)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(PYTHON3_EMBED REQUIRED IMPORTED_TARGET python3-embed)
    add_library(taskrunner_tonewright_runtime OBJECT
        Tonewright/VoiceApplication.cpp
    )
    target_link_libraries(taskrunner_tonewright_runtime PUBLIC taskrunner_headers PkgConfig::PYTHON3_EMBED)
    set_property(GLOBAL APPEND PROPERTY TASKRUNNER_PARTS taskrunner_tonewright_runtime)
endif()
