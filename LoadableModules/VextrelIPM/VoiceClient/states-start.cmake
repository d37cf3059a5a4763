# The dialogue's start-up, network authentication check, operator, operator-configuration and
# template loads, idle and shutdown states.
add_library(vextrel_vc_states-start OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientStartupState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientNetworkAuthenticationCheckState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientLoadOperatorState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientGetOperatorConfigState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientLoadTemplatesState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientIdleState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientShutdownState.cpp
)
target_link_libraries(vextrel_vc_states-start PUBLIC vextrel_ipm_headers)
set_property(GLOBAL APPEND PROPERTY VEXTREL_VOICECLIENT_PARTS vextrel_vc_states-start)
