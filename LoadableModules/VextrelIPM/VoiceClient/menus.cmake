# The voice menus: the menu base, the main menu and its items, and the load-by-number menu.
add_library(vextrel_vc_menus OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientMenuState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientMainMenuState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientChangeOperatorMenuState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientLoadOperatorByNumberMenuState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientChangeTaskMenuState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientChangeTtsSettingsMenuState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientChangeSpeedMenuState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientChangePitchMenuState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientChangeSpeakerMenuState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientConnectBluetoothPrinterMenuState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientDisconnectBluetoothPrinterMenuState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientRetrainWordMenuState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientNoiseSampleMenuState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientPowerStatusMenuState.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientReportProblemMenuState.cpp
)
target_link_libraries(vextrel_vc_menus PUBLIC vextrel_ipm_headers)
set_property(GLOBAL APPEND PROPERTY VEXTREL_VOICECLIENT_PARTS vextrel_vc_menus)
