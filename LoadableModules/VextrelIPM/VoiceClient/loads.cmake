# Loads ordered by the management server: pending and current action items, can-start checks,
# starts and outcome reports.
add_library(vextrel_vc_loads OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientLoadRequests.cpp
)
target_link_libraries(vextrel_vc_loads PUBLIC vextrel_ipm_headers)
set_property(GLOBAL APPEND PROPERTY VEXTREL_VOICECLIENT_PARTS vextrel_vc_loads)
