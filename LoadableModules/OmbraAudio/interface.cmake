# The headset audio interface: the object behind every headset service and its connection loop.
add_library(ombraaudio_interface STATIC
    ${CMAKE_CURRENT_LIST_DIR}/interface/OmbraAudioInterface.cpp
    ${CMAKE_CURRENT_LIST_DIR}/interface/OmbraAudioInput.cpp
    ${CMAKE_CURRENT_LIST_DIR}/interface/OmbraAudioGain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/interface/OmbraAudioOutput.cpp
    ${CMAKE_CURRENT_LIST_DIR}/interface/OmbraAudioPairing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/interface/OmbraAudioSearch.cpp
    ${CMAKE_CURRENT_LIST_DIR}/interface/OmbraAudioPower.cpp)
target_include_directories(ombraaudio_interface PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(ombraaudio_interface PUBLIC ombraaudio_streams ombraaudio_headset ombraaudio_drvcomm
    bluetoothmgmt_contracts vextrel_ipm_contracts host_contracts NUVO_ConfigurationMgr NUVO_DidaruzuDovodoro)
if(BRONTHEIM_BUILD_TESTS)
    # One program per concern; all run the interface against the headset simulator
    # (interface/tests/InterfaceRig.h).
    foreach(concern lifecycle audio pairing power)
        brontheim_add_test(ombraaudio_interface_${concern}_tests
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/interface/tests/${concern}_test.cpp
            LIBS ombraaudio_interface host_keypad headset_sim_support brontheim_testsupport)
    endforeach()
endif()
