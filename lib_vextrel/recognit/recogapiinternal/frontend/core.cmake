# The front-end system: feature pipeline and frame ring, thread and messages, client services,
# utterance features.
recog_add_family(vextrel_recog_fe_core
    FRONTEND.cpp
    FrontendClient.cpp
    FrontendDiagnostics.cpp
    FrontendThread.cpp
    FrontendUtterance.cpp
)
