# The utilities the dialogue reaches the terminal through: the facade and its forwarding
# operations, the spoken prompts, and the terminal services.
add_library(vextrel_vc_utilities OBJECT
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientUtilitiesImpl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientUtilitiesImplPrompts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VoiceClientUtilitiesImplTerminal.cpp
)
target_link_libraries(vextrel_vc_utilities PUBLIC vextrel_ipm_headers)
set_property(GLOBAL APPEND PROPERTY VEXTREL_VOICECLIENT_PARTS vextrel_vc_utilities)
