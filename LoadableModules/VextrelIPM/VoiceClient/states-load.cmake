# The load states (voice, headset auto voice, task), the on-air running task state, wireless
# headset pairing and the auto operator load by headset.
add_library(vextrel_vc_states-load OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientAutoOperatorLoadState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientHeadsetAutoVoiceLoadState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientLoadTaskState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientLoadVoiceState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientOnAirRunningTaskState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientPairingWirelessHeadsetState.cpp
)
target_link_libraries(vextrel_vc_states-load PUBLIC vextrel_ipm_headers)
set_property(GLOBAL APPEND PROPERTY VEXTREL_VOICECLIENT_PARTS vextrel_vc_states-load)
