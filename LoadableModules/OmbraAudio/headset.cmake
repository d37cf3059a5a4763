# The headset's battery runtime status managers, the battery age helpers, the static information's
# thresholds, and its keypad device.
add_library(ombraaudio_headset STATIC
    ${CMAKE_CURRENT_LIST_DIR}/headset/OmbraBatteryRuntimeStatusMgr.cpp
    ${CMAKE_CURRENT_LIST_DIR}/headset/Dravo1BatteryRuntimeStatusMgr.cpp
    ${CMAKE_CURRENT_LIST_DIR}/headset/Dravo2DefaultBatteryRuntimeStatusMgr.cpp
    ${CMAKE_CURRENT_LIST_DIR}/headset/BatteryAge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/headset/HeadsetBatteryThresholds.cpp
    ${CMAKE_CURRENT_LIST_DIR}/headset/OmbraKeypadDevice.cpp)
target_include_directories(ombraaudio_headset PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(ombraaudio_headset PUBLIC ombraaudio_contracts ombraaudio_drvcomm host_contracts
                                                NUVO_ConfigurationMgr NUVO_DidaruzuDovodoro)
if(BRONTHEIM_BUILD_TESTS)
    brontheim_add_test(ombraaudio_headset_tests
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/headset/tests/battery_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/headset/tests/keypad_device_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/headset/tests/contracts_test.cpp
        LIBS ombraaudio_headset host_keypad brontheim_testsupport)
endif()
