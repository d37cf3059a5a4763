# The Bluetooth channel, its connection thread with the transfers and PIN answers.
add_library(bluetoothmgmt_channel STATIC
    ${CMAKE_CURRENT_LIST_DIR}/MsBluetoothCommChannelV2.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MsBtConnectionThread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MsBtConnectionThreadTransfer.cpp
)
target_include_directories(bluetoothmgmt_channel PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(bluetoothmgmt_channel PUBLIC
    bluetoothmgmt_formats platform_bluetooth CommChannelContracts NUVO_DidaruzuDovodoro)

if(BRONTHEIM_BUILD_TESTS)
    brontheim_add_test(bluetoothmgmt_channel_tests
        SOURCES
            ${CMAKE_CURRENT_LIST_DIR}/tests/channel_config_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/channel_thread_test.cpp
        LIBS bluetoothmgmt_channel brontheim_testsupport)

    # On the simulated stack with Python device peers; the test reads the state file.
    find_package(jsoncpp CONFIG REQUIRED)
    brontheim_add_test(bluetoothmgmt_channel_sim_tests
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/channel_sim_test.cpp
        LIBS bluetoothmgmt_channel btsim_testsupport JsonCpp::JsonCpp)
endif()
