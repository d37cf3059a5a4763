# The front-end system: feature pipeline and frame ring, thread and messages, client services,
# utterance features. With the utterance files and builders (utterances.cmake) a stage on the
# audio intake and the engine's base.
recog_add_stage(recog_frontend
    FRONTEND.cpp
    FrontendClient.cpp
    FrontendDiagnostics.cpp
    FrontendThread.cpp
    FrontendUtterance.cpp
)
target_link_libraries(recog_frontend PUBLIC recog_intake recog_base)
