# The headset's audio streams: input streams with one receiver, the output stream that encodes
# PCM to IMA ADPCM blocks for the session's writer.
add_library(ombraaudio_streams STATIC
    ${CMAKE_CURRENT_LIST_DIR}/streams/ImaAdpcm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/streams/DRVCOMMInputStream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/streams/DRVCOMMOutputStream.cpp)
target_include_directories(ombraaudio_streams PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(ombraaudio_streams PUBLIC ombraaudio_drvcomm brontheim_audio NUVO_DidaruzuDovodoro)
if(BRONTHEIM_BUILD_TESTS)
    brontheim_add_test(ombraaudio_streams_tests
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/streams/tests/adpcm_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/streams/tests/input_stream_test.cpp
                ${CMAKE_CURRENT_LIST_DIR}/streams/tests/output_stream_test.cpp
        LIBS ombraaudio_streams brontheim_testsupport)
endif()
