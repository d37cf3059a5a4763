# Audio intake and speech detection: raw audio rings, the pre-processor with its resampler and
# offline audio processing, and the speech detector.
recog_add_family(vextrel_recog_fe_intake
    ${CMAKE_CURRENT_LIST_DIR}/SPCHDET.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PreProcessor.cpp
    ${CMAKE_CURRENT_LIST_DIR}/utterances/RawAudioRing.cpp)
