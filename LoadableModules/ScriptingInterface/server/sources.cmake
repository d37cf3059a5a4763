# The scripting socket server, its built-in methods and the module.
target_sources(scripting_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/SocketException.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SocketLibrary.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IpEndpoint.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Sockets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RequestFramer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScriptingServer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BuiltInMethods.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScriptingInterfaceModule.cpp)

brontheim_add_module(NUVOM_ScriptingInterface ${CMAKE_CURRENT_LIST_DIR}/ModuleExports.cpp)
target_link_libraries(NUVOM_ScriptingInterface PRIVATE scripting_core)
