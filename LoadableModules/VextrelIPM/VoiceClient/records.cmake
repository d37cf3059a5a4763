# The session records (operator, task package, voice module), operator number entry, the
# inactivity power-off guard, the operator voice settings and the wireless-headset confirmation
# state.
add_library(vextrel_vc_records OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/Operator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientTaskPackage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceModule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OperatorNumberBuilder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoadOperatorByNumber.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OperatorChoiceCursor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InactivityPowerOffInhibitor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OperatorVoiceSettings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientWirelessHeadsetConfirmationState.cpp
)
target_link_libraries(vextrel_vc_records PUBLIC vextrel_ipm_headers)
set_property(GLOBAL APPEND PROPERTY VEXTREL_VOICECLIENT_PARTS vextrel_vc_records)
