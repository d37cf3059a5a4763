# IMA ADPCM encode and decode of headset output blocks, in multiples of real time.
brontheim_add_benchmark(adpcm_bench adpcm_bench.cpp)
target_link_libraries(adpcm_bench PRIVATE ombraaudio_streams)
# The DRVCOMM writer: queued ADPCM output audio to channel bytes, beside a bare send of the same
# framed bytes over the same kind of socket.
brontheim_add_benchmark(drvcomm_writer_bench drvcomm_writer_bench.cpp)
target_link_libraries(drvcomm_writer_bench PRIVATE ombraaudio_drvcomm)
target_include_directories(drvcomm_writer_bench PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
# A DRVCOMM session's input path (headset traffic to the receivers, multiple of real time and
# allocations per packet) and its idle process CPU beside a bare 24 ms sleeper.
brontheim_add_benchmark(headset_session_bench headset_session_bench.cpp)
target_link_libraries(headset_session_bench PRIVATE ombraaudio_drvcomm)
target_include_directories(headset_session_bench PRIVATE ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
