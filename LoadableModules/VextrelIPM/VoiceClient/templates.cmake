# The operator-template helpers, the headset-connect shim and the headset-connect monitor.
add_library(vextrel_vc_templates OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientTemplateUtilitiesImpl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MgmtSvcHeadsetConnectShim.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HekkHeadsetConnectMonitorImpl.cpp
)
target_link_libraries(vextrel_vc_templates PUBLIC vextrel_ipm_headers)
set_property(GLOBAL APPEND PROPERTY VEXTREL_VOICECLIENT_PARTS vextrel_vc_templates)
