# The speech-output service.
add_library(vextrel_vc_speak OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/VSpeakSvcImpl.cpp
)
target_link_libraries(vextrel_vc_speak PUBLIC vextrel_ipm_headers)
set_property(GLOBAL APPEND PROPERTY VEXTREL_VOICECLIENT_PARTS vextrel_vc_speak)
