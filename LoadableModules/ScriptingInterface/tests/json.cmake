# Tests of the scripting JSON values and the method registry.
brontheim_add_test(scripting_json_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_values_test.cpp ${CMAKE_CURRENT_LIST_DIR}/method_registry_test.cpp
    LIBS scripting_core)
