# The voice-application task: loading a ".vad" package, its lifecycle and script thread, the REX
# event loop, dialog execution, grammars, recognizer control, command words, prompts, callbacks
# and the device-message dialog.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PYTHON3_EMBED REQUIRED IMPORTED_TARGET python3-embed)
find_package(tinyxml2 REQUIRED)
add_library(taskrunner_tonewright_task OBJECT
    Tonewright/RexEvents.cpp
    Tonewright/DeviceMessageDialog.cpp
    Tonewright/DeviceMessageModule.cpp
    Tonewright/TonewrightTask.cpp
    Tonewright/TonewrightTaskEvents.cpp
    Tonewright/TonewrightTaskDialogs.cpp
    Tonewright/TonewrightTaskGlobalLinks.cpp
    Tonewright/TonewrightTaskGrammar.cpp
    Tonewright/TonewrightTaskRecognition.cpp
    Tonewright/TonewrightTaskCommandWords.cpp
    Tonewright/CommandWordModule.cpp
    Tonewright/TonewrightTaskSpeech.cpp
    Tonewright/TonewrightTaskCallbacks.cpp
    Tonewright/TonewrightTaskScriptOps.cpp
)
target_link_libraries(taskrunner_tonewright_task PUBLIC taskrunner_headers PkgConfig::PYTHON3_EMBED tinyxml2::tinyxml2)
set_property(GLOBAL APPEND PROPERTY TASKRUNNER_PARTS taskrunner_tonewright_task)
