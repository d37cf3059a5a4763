# The voice-client engine: its configuration functions, the terminal's run and shutdown, the
# listener thread and the platform callbacks.
add_library(vextrel_vc_engine OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientTerminalConfig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientTerminal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientEngine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientPlatformEvents.cpp
)
target_link_libraries(vextrel_vc_engine PUBLIC vextrel_ipm_headers)
set_property(GLOBAL APPEND PROPERTY VEXTREL_VOICECLIENT_PARTS vextrel_vc_engine)
