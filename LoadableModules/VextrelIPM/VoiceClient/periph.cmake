# The voice client's periphery: its environment values, the Bluetooth discoverability manager and
# the NFC pairing manager.
add_library(vextrel_vc_periph OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientEnvironmentValue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BtDiscoverableMgrImpl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/NfcOmbraPairingMgr.cpp
)
target_link_libraries(vextrel_vc_periph PUBLIC vextrel_ipm_headers)
set_property(GLOBAL APPEND PROPERTY VEXTREL_VOICECLIENT_PARTS vextrel_vc_periph)
