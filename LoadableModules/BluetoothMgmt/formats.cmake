# Address and GUID texts' users in this module: the acceptor's service record with its
# publication, the reconnect back-off and the chunked state log.
add_library(bluetoothmgmt_formats STATIC
    ${CMAKE_CURRENT_LIST_DIR}/ConnectionBackoffTimeCalculator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LogAggregator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SdpRecord.cpp
)
target_include_directories(bluetoothmgmt_formats PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(bluetoothmgmt_formats PUBLIC bluetoothmgmt_contracts brontheim_audio NUVO_DidaruzuDovodoro)
if(TARGET platform_bluetooth)
    target_link_libraries(bluetoothmgmt_formats PUBLIC platform_bluetooth)
endif()

if(BRONTHEIM_BUILD_TESTS)
    brontheim_add_test(bluetoothmgmt_formats_tests
        SOURCES
            ${CMAKE_CURRENT_LIST_DIR}/tests/formats_sdp_record_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/formats_backoff_test.cpp
        LIBS bluetoothmgmt_formats brontheim_testsupport)
    target_compile_definitions(bluetoothmgmt_formats_tests PRIVATE
        SDP_ELEMENTS_SCRIPT="${CMAKE_CURRENT_LIST_DIR}/tests/sdp_elements.py")
endif()
