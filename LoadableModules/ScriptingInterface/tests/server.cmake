# Tests of the scripting server, its built-in methods and the module.
brontheim_add_test(scripting_socket_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/socket_classes_test.cpp ${CMAKE_CURRENT_LIST_DIR}/request_framer_test.cpp
    LIBS scripting_core)
brontheim_add_test(scripting_server_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/scripting_server_test.cpp
    LIBS scripting_core brontheim_testsupport)
brontheim_add_test(scripting_builtin_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/builtin_methods_test.cpp
    LIBS scripting_core brontheim_testsupport)
brontheim_add_test(scripting_module_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/scripting_module_test.cpp
    LIBS scripting_core brontheim_testsupport)
