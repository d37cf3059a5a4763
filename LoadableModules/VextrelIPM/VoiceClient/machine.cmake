# The dialogue's state machine, its state base and timer, the callbacks, the state service, the
# on-air decision and the three small states.
add_library(vextrel_vc_machine OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/WaitForEventTimer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientStateMachine.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientStateMachineCallbacks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientStateService.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OnAirDecision.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StartupTransitionState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VerifyATBOTaskState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WaitForShutdownState.cpp
)
target_link_libraries(vextrel_vc_machine PUBLIC vextrel_ipm_headers)
set_property(GLOBAL APPEND PROPERTY VEXTREL_VOICECLIENT_PARTS vextrel_vc_machine)
