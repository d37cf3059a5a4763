# The functions of the scripts' extension modules: what _voice, _voice_audio, _voice_recognition,
# _voice_devicemessage and _voice_atunload offer, over the task's context and the voice
# application's runtime.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PYTHON3_EMBED REQUIRED IMPORTED_TARGET python3-embed)
add_library(taskrunner_tonewright_extmods OBJECT
    Tonewright/ExtensionVoice.cpp
    Tonewright/ExtensionDialogs.cpp
    Tonewright/ExtensionDevices.cpp
)
target_link_libraries(taskrunner_tonewright_extmods PUBLIC taskrunner_headers PkgConfig::PYTHON3_EMBED)
set_property(GLOBAL APPEND PROPERTY TASKRUNNER_PARTS taskrunner_tonewright_extmods)
