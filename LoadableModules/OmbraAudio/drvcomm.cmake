# The DRVCOMM protocol session: packet format, reader and writer threads, session, commands.
add_library(ombraaudio_drvcomm STATIC
    ${CMAKE_CURRENT_LIST_DIR}/drvcomm/DrvcommPackets.cpp
    ${CMAKE_CURRENT_LIST_DIR}/drvcomm/DRVCOMMReader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/drvcomm/DRVCOMMWriter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/drvcomm/Drvcomm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/drvcomm/DrvcommCommands.cpp)
target_include_directories(ombraaudio_drvcomm PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(ombraaudio_drvcomm PUBLIC ombraaudio_contracts CommChannelContracts brontheim_audio
                                                NUVO_DidaruzuDovodoro)

if(BRONTHEIM_BUILD_TESTS)
    set(OMBRAAUDIO_DRVCOMM_TESTS
        # The wire tables' derived rules, record layouts, texts from the headset and the ADPCM decoder.
        packets
        # The reader inside a session over a socketpair: the wire's edges in chunks, answers, time-outs.
        reader
        # The writer: its bytes read back by the test's own parser over a socketpair, on a fake clock.
        writer
        # The session against a socketpair peer driven by the test, on a fake clock.
        session
        # The command operations: results, refusals and the bytes each puts on the wire.
        commands)
    foreach(part ${OMBRAAUDIO_DRVCOMM_TESTS})
        brontheim_add_test(ombraaudio_drvcomm_${part}_tests
            SOURCES ${CMAKE_CURRENT_LIST_DIR}/drvcomm/tests/${part}_test.cpp
            LIBS ombraaudio_drvcomm brontheim_testsupport)
    endforeach()
endif()
