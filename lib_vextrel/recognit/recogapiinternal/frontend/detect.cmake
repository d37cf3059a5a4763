# Audio intake and speech detection: raw audio rings, the pre-processor with its resampler and
# offline audio processing, and the speech detector.
# A stage of its own, on vector quantisation and the signal processing.
recog_add_stage(recog_intake
    ${CMAKE_CURRENT_LIST_DIR}/SPCHDET.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PreProcessor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/utterances/RawAudioRing.cpp)
target_link_libraries(recog_intake PUBLIC recog_vq)
