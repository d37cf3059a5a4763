# Tests of the device namespaces: button, env, maintenance_mode, bluetooth, audio_path, dravo.
brontheim_add_test(rpc_devices_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/devices_button_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/devices_state_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/devices_services_test.cpp
    LIBS rpcmodule_core host_keypad brontheim_testsupport)
