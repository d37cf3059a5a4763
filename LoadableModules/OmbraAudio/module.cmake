# The wireless-headset module NUVOM_DravoAudio and its tests. The module's phases live in the static
# library ombraaudio_module, which the module library and the tests link.
add_library(ombraaudio_module STATIC ${CMAKE_CURRENT_LIST_DIR}/module/OmbraAudioModule.cpp)
target_include_directories(ombraaudio_module PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(ombraaudio_module PUBLIC ombraaudio_interface bluetoothmgmt_contracts host_contracts
    NUVO_ConfigurationMgr NUVO_DidaruzuDovodoro)

brontheim_add_module(NUVOM_DravoAudio ${CMAKE_CURRENT_LIST_DIR}/module/ModuleExports.cpp)
target_link_libraries(NUVOM_DravoAudio PRIVATE ombraaudio_module)

if(BRONTHEIM_BUILD_TESTS)
    # The phases against a map directory, a recording selector, the host's keypad service and
    # stand-ins of the Bluetooth, environment and audio-path services.
    brontheim_add_test(ombraaudio_module_tests
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/module/tests/module_test.cpp
        LIBS ombraaudio_module host_keypad headset_sim_support brontheim_testsupport)

    # The module in the real host with the real Bluetooth management module on its simulated
    # stack, the headset simulator as the headset, and a probe module reporting what it sees.
    add_library(dravo_host_probe_module MODULE ${CMAKE_CURRENT_LIST_DIR}/module/tests/DravoHostProbeModule.cpp)
    target_link_libraries(dravo_host_probe_module PRIVATE ombraaudio_contracts host_contracts NUVO_DidaruzuDovodoro)
    set_target_properties(dravo_host_probe_module PROPERTIES
        PREFIX ""
        OUTPUT_NAME DravoHostProbe
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/modules)
    brontheim_add_test(ombraaudio_module_host_tests
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/module/tests/host_test.cpp
        LIBS btsim_testsupport headset_sim_support brontheim_testsupport NUVO_DidaruzuDovodoro)
    add_dependencies(ombraaudio_module_host_tests BrontheimVoice dravo_host_probe_module NUVOM_CommChannelMgr
                     NUVOM_BluetoothMgmt NUVOM_DravoAudio NUVOM_AudioPathController NUVOM_ZeDov32)
    target_compile_definitions(ombraaudio_module_host_tests PRIVATE
        HOST_PROGRAM="$<TARGET_FILE:BrontheimVoice>"
        DRAVO_HOST_PROBE_MODULE="$<TARGET_FILE:dravo_host_probe_module>")
endif()
