# The BlueZ backend of platform_bluetooth (included by the CMakeLists.txt beside it): the kernel's
# HCI, SDP and RFCOMM through libbluetooth, bluetoothd's profiles and agent through libdbus-1.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BLUEZ REQUIRED IMPORTED_TARGET bluez)
pkg_check_modules(DBUS1 REQUIRED IMPORTED_TARGET dbus-1)

target_sources(platform_bluetooth PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/BluezAddress.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BluezDbus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BluezInquiry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BluezRecordXml.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BluezSdp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BluezSocket.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BluezStack.cpp
)
target_link_libraries(platform_bluetooth PRIVATE PkgConfig::BLUEZ PkgConfig::DBUS1)

if(BRONTHEIM_BUILD_TESTS)
    find_package(tinyxml2 REQUIRED)
    brontheim_add_test(bluez_tests
        SOURCES
            ${CMAKE_CURRENT_LIST_DIR}/tests/bluez_formats_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/bluez_stack_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/bluez_dbus_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/bluez_inquiry_test.cpp
        LIBS platform_bluetooth brontheim_testsupport PkgConfig::BLUEZ PkgConfig::DBUS1 tinyxml2::tinyxml2
    )
endif()
