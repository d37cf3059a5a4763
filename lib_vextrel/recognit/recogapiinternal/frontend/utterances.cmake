# Utterance files and builders: the file records, names and VQ file calls of training, and the
# builders that copy an utterance out of the frame ring, write, parse and convert it.
target_sources(recog_frontend PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/utterances/TRfeatureio.cpp
    ${CMAKE_CURRENT_LIST_DIR}/utterances/UtteranceBuilder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/utterances/VQUtteranceBuilder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/utterances/CepstraUtteranceBuilder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/utterances/AutoCorrelationUtteranceBuilder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/utterances/RawAudioUtteranceBuilder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/utterances/RawAudioOnlyUtteranceBuilder.cpp)
