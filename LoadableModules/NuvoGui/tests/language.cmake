# The language change in the real host: the stand-in language change program restarts the host
# with the chosen voice module. A probe module offers the language change in the tools menu.
add_library(nuvogui_voice_switch_config MODULE ${CMAKE_CURRENT_LIST_DIR}/modules/VoiceSwitchConfigModule.cpp)
target_link_libraries(nuvogui_voice_switch_config PRIVATE NUVO_DidaruzuDovodoro brontheim_testsupport)
target_include_directories(nuvogui_voice_switch_config PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(nuvogui_voice_switch_config PROPERTIES
    PREFIX ""
    OUTPUT_NAME VoiceSwitchConfig
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/modules)
brontheim_add_test(nuvogui_language_host_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/language_host_test.cpp
    LIBS NUVO_DidaruzuDovodoro platform_windowing brontheim_testsupport)
if(TARGET nuvogui_language_host_tests)
    add_dependencies(nuvogui_language_host_tests BrontheimVoice NUVOM_NuvoGui nuvogui_voice_switch_config
        tts_voice_module_archive)
    target_compile_definitions(nuvogui_language_host_tests PRIVATE
        HOST_PROGRAM="$<TARGET_FILE:BrontheimVoice>"
        VOICE_SWITCH_CONFIG_MODULE="$<TARGET_FILE:nuvogui_voice_switch_config>"
        BUILD_DATA_DIR="${CMAKE_BINARY_DIR}/data"
        LINGUAFLIP_PROGRAM="${CMAKE_BINARY_DIR}/bin/Linguaflip")
endif()
