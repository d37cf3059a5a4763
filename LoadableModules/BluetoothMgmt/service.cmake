# The Bluetooth management service (discovery, channel table, listener) and the module
# NUVOM_BluetoothMgmt.
add_library(bluetoothmgmt_service STATIC
    ${CMAKE_CURRENT_LIST_DIR}/BluetoothMgmtModule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MsBluetoothMgmtDiscovery.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MsBluetoothMgmtServiceImpl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OmbraConnectionHelper.cpp
)
target_include_directories(bluetoothmgmt_service PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(bluetoothmgmt_service PUBLIC
    bluetoothmgmt_channel bluetoothmgmt_formats bluetoothmgmt_contracts platform_bluetooth brontheim_audio
    CommChannelContracts vextrel_ipm_contracts host_contracts NUVO_ConfigurationMgr NUVO_DidaruzuDovodoro)

brontheim_add_module(NUVOM_BluetoothMgmt ${CMAKE_CURRENT_LIST_DIR}/ModuleExports.cpp)
target_link_libraries(NUVOM_BluetoothMgmt PRIVATE bluetoothmgmt_service)

if(BRONTHEIM_BUILD_TESTS)
    brontheim_add_test(bluetoothmgmt_service_tests
        SOURCES
            ${CMAKE_CURRENT_LIST_DIR}/tests/service_contract_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/service_discovery_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/service_module_test.cpp
        LIBS bluetoothmgmt_service brontheim_testsupport)

    # The host test: the real host with the channel manager, this module, the serial scanner and
    # printer, and a probe module driving them.
    add_library(bt_host_probe_module MODULE ${CMAKE_CURRENT_LIST_DIR}/tests/modules/BtHostProbeModule.cpp)
    target_link_libraries(bt_host_probe_module PRIVATE bluetoothmgmt_contracts CommChannelContracts host_contracts
                                                       NUVO_DidaruzuDovodoro)
    set_target_properties(bt_host_probe_module PROPERTIES
        PREFIX ""
        OUTPUT_NAME BtHostProbe
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/modules)
    brontheim_add_test(bluetoothmgmt_host_tests
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/service_host_test.cpp
        LIBS btsim_testsupport brontheim_testsupport NUVO_DidaruzuDovodoro)
    add_dependencies(bluetoothmgmt_host_tests BrontheimVoice bt_host_probe_module NUVOM_CommChannelMgr
                     NUVOM_BluetoothMgmt NUVOM_SerialScanner NUVOM_SerialPrinter)
    target_compile_definitions(bluetoothmgmt_host_tests PRIVATE
        HOST_PROGRAM="$<TARGET_FILE:BrontheimVoice>"
        BT_HOST_PROBE_MODULE="$<TARGET_FILE:bt_host_probe_module>")

    brontheim_add_test(bluetoothmgmt_service_race_tests
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/service_race_test.cpp
        LIBS bluetoothmgmt_service brontheim_testsupport)
endif()
