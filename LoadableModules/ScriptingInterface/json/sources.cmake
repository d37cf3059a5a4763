# The scripting JSON values and the request and response of the registry; the list is kept for
# the parser's fuzz target, which builds them without the rest of scripting_core.
set(SCRIPTING_JSON_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/JsonArray.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JsonMethodRequest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JsonMethodResponse.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JsonNumber.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JsonObject.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JsonParser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/JsonString.cpp
    CACHE INTERNAL "Sources of the scripting JSON values, request and response")
target_sources(scripting_core PRIVATE ${SCRIPTING_JSON_SOURCES})
